-- A leaf entity first, the top that instantiates it last.
entity half is
  port ( p : in bit_vector(1 downto 0); s : out bit );
end half;
architecture g of half is
  component nand2 port ( a, b : in bit; O : out bit ); end component;
begin
  n1 : nand2 port map ( a => p(1), b => p(0), O => s );
end g;

entity pair is
  port ( i : in bit_vector(3 downto 0); o : out bit_vector(1 downto 0) );
end pair;
architecture h of pair is
  component half port ( p : in bit_vector(1 downto 0); s : out bit ); end component;
begin
  h1 : half port map ( p => i(3 downto 2), s => o(1) );
  h0 : half port map ( p(1) => i(1), p(0) => i(0), s => o(0) );
end h;
