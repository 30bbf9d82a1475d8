-- Bit and vector ports, slices, concatenation, a latch and subcircuits.
ENTITY Top IS
  GENERIC ( width : integer := (2 * (1 + 1)); delay : time := 1 ns );
  PORT ( a, b : IN bit;
         clk  : in bit;
         d    : in bit_vector(3 DOWNTO 0);
         e    : in bit_vector(0 to 0);  -- one element
         y    : out bit;
         q    : out bit_vector(0 to 1) );
END Top;

architecture structural of top is
  -- pins declared out of library order on purpose
  component nand2
    port ( O : out bit; b, a : in bit );
  end component;
  component inv
    port ( a : in bit; O : out bit );
  end component;
  component dlatch
    port ( CLK : in bit; D : in bit; Q : out bit );
  end component;
  component sub
    port ( x : in bit_vector(1 downto 0); z : out bit );
  end component;
  signal t1, t2 : bit;
  signal w : bit_vector(1 downto 0);
begin
  u1 : nand2 port map ( a => a, b => e(0), O => t1 );
  u2 : inv port map ( a => t1, O => y );
  u3 : dlatch port map ( D => d(2), CLK => clk, Q => q(0) );
  u4 : sub port map ( x => t1 & d(0), z => w(1) );
  u5 : sub port map ( x => w, z => q(1) );
  u6 : sub port map ( x(1 downto 0) => d(3 downto 2), z => w(0) );
  u7 : inv port map ( a => e, O => t2 );
end structural;
