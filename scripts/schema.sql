-- The contact table. Every field holds text; the program stores empty texts, never NULL.
CREATE TABLE data (
  prijmeni               VARCHAR(20) DEFAULT '',
  jmeno                  VARCHAR(20) DEFAULT '',
  mobilni_telefoni_cislo VARCHAR(15) DEFAULT '',
  operator               VARCHAR(8)  DEFAULT '',
  druhe_tel_cislo        VARCHAR(15) DEFAULT '',
  Fax                    VARCHAR(15) DEFAULT '',
  skupina                VARCHAR(7)  DEFAULT '',
  email1                 VARCHAR(31) DEFAULT '',
  email2                 VARCHAR(31) DEFAULT '',
  url                    VARCHAR(30) DEFAULT '',
  poznamka               VARCHAR(250) DEFAULT ''
);
