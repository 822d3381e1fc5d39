// The names that the header record's indices stand for in IGC text: the GPS datum of the
// HFDTM line and the competition class of the HFCCL line. The converter writes them, the IGC
// verifier checks them and the binary verifier reports the class, so they live apart from
// the converter.
#pragma once

// The 103 GPS datum names (each exactly 15 characters) and the 8 competition class names.
extern const char* const tabela_gpsdatum[103];
extern const char* const competition_class[8];
