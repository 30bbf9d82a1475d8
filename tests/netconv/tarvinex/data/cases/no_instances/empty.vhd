entity nothing is
  port ( a : in bit; y : out bit );
end nothing;
architecture none of nothing is
begin
end none;
