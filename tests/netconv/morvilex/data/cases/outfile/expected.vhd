--[]--------------------------------------[]--
-- |    File created by Morvilex v1.0     | --
-- |                                      | --
-- |   BLIF to structural VHDL netlist    | --
-- |  of the logic synthesis tool suite   | --
--[]--------------------------------------[]--



ENTITY tiny IS
    PORT(
	a	: in BIT ;
	y	: out BIT );
END tiny;


ARCHITECTURE structural_from_ZEB OF tiny IS
  COMPONENT inv
    PORT (
	O	: out BIT ;
	a	: in BIT );
  END COMPONENT;

BEGIN
  inst0 : inv
  PORT MAP (
	O => y,
	a => a);


END structural_from_ZEB;
