/*
 * Holds the two name lists as constant arrays whose position is the index stored in a flight file,
 * so the order of the entries is part of the file format. Inserting, removing or sorting entries
 * would give existing files other names. Neither array checks its index, so the reader of a record
 * has to do that before the lookup.
 */
#include "format/igc_tables.h"

// Valid indices are 0 to 102; for example 100 is WGS-1984 and 102 is CH-1903. Entries 83 and 84
// carry the same text, so a name does not always lead back to one index.
const char* const tabela_gpsdatum[103] = {
    "ADINDAN        ", "AFGOOYE        ", "AIN EL ABD 1970", "COCOS ISLAND   ", "ARC 1950       ",
    "ARC 1960       ", "ASCENSION 1958 ", "ASTRO BEACON E ", "AUSTRALIAN 1966", "AUSTRALIAN 1984",
    "ASTRO DOS 7/14 ", "MARCUS ISLAND  ", "TERN ISLAND    ", "BELLEVUE (IGN) ", "BERMUDA 1957   ",
    "COLOMBIA       ", "CAMPO INCHAUSPE", "CANTON ASTRO   ", "CAPE CANAVERAL ", "CAPE (AFRICA)  ",
    "CARTHAGE       ", "CHATHAM 1971   ", "CHUA ASTRO     ", "CORREGO ALEGRE ", "DJAKARTA       ",
    "DOS 1968       ", "EASTER ISLAND  ", "EUROPEAN 1950  ", "EUROPEAN 1979  ", "FINLAND 1910   ",
    "GANDAJIKA BASE ", "NEW ZEALAND '49", "OSGB 1936      ", "GUAM 1963      ", "GUX 1 ASTRO    ",
    "HJOESEY 1955   ", "HONG KONG 1962 ", "INDIAN/NEPAL   ", "INDIAN/VIETNAM ", "IRELAND 1965   ",
    "DIEGO GARCIA   ", "JOHNSTON 1961  ", "KANDAWALA      ", "KERGUELEN ISL. ", "KERTAU 1948    ",
    "CAYMAN BRAC    ", "LIBERIA 1964   ", "LUZON/MINDANAO ", "LUZON PHILIPPI.", "MAHE 1971      ",
    "MARCO ASTRO    ", "MASSAWA        ", "MERCHICH       ", "MIDWAY ASTRO'61", "MINNA (NIGERIA)",
    "NAD-1927 ALASKA", "NAD-1927 BAHAM.", "NAD-1927 CENTR.", "NAD-1927 CANAL ", "NAD-1927 CANADA",
    "NAD-1927 CARIB.", "NAD-1927 CONUS ", "NAD-1927 CUBA  ", "NAD-1927 GREEN.", "NAD-1927 MEXICO",
    "NAD-1927 SALVA.", "NAD-1983       ", "NAPARIMA       ", "MASIRAH ISLAND ", "SAUDI ARABIA   ",
    "ARAB EMIRATES  ", "OBSERVATORIO'66", "OLD EGYIPTIAN  ", "OLD HAWAIIAN   ", "OMAN           ",
    "CANARY ISLAND  ", "PICAIRN 1967   ", "PUERTO RICO    ", "QATAR NATIONAL ", "QORNOQ         ",
    "REUNION        ", "ROME 1940      ", "RT-90 SWEDEN   ", "S.AMERICA  1956", "S.AMERICA  1956",
    "SOUTH ASIA     ", "CHILEAN 1963   ", "SANTO(DOS)     ", "SAO BRAZ       ", "SAPPER HILL    ",
    "SCHWARZECK     ", "SOUTHEAST BASE ", "FAIAL          ", "TIMBALI 1948   ", "TOKYO          ",
    "TRISTAN ASTRO  ", "RESERVED       ", "VITI LEVU 1916 ", "WAKE-ENIWETOK  ", "WGS-1972       ",
    "WGS-1984       ", "ZANDERIJ       ", "CH-1903        ",
};

// Valid indices are 0 to 7. The 255 that read_init puts in class_index lies outside.
const char* const competition_class[8] = {"STANDARD", "15-METER", "OPEN",     "18-METER",
                                          "WORLD",    "DOUBLE",   "MOTOR_GL", ""};
