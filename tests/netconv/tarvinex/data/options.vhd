-- Supply, clock, linkage and inout ports, mixed-case names.
entity Opts is
  port ( VDD, VSS : in bit;
         Clk      : in bit;
         A        : in bit;
         D        : in bit_vector(1 downto 0);
         Lnk      : linkage bit;
         Io       : inout bit;
         Y        : out bit_vector(1 downto 0) );
end Opts;

architecture s of Opts is
  component nand2 port ( a, b : in bit; O : out bit ); end component;
  component dlatch port ( D, CLK : in bit; Q : out bit ); end component;
  signal T1 : bit;
  signal W : bit_vector(1 downto 0);
begin
  g1 : nand2 port map ( a => A, b => Vdd, O => T1 );
  g2 : nand2 port map ( a => D(1), b => vss, O => W(0) );
  g3 : nand2 port map ( a => Lnk, b => Io, O => W(1) );
  l1 : dlatch port map ( D => T1, CLK => Clk, Q => Y(1) );
  l2 : dlatch port map ( D => W(0), CLK => Clk, Q => Y(0) );
end s;
