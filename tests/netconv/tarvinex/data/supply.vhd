entity supply is
  port ( pwr, gnd : in bit; a : in bit; y, z : out bit );
end supply;
architecture s of supply is
  component nand2 port ( a, b : in bit; O : out bit ); end component;
begin
  g1 : nand2 port map ( a => a, b => pwr, O => y );
  g2 : nand2 port map ( a => a, b => gnd, O => z );
end s;
