entity e is port ( a : in bit; y : out bit ); end e;
architecture s of e is
begin
  u1 : inv port map ( a => a, O => nowhere );
end s;
