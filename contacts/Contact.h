#pragma once
// The contact record: the fields of table data, the column titles under which the
// main window shows them, and the fixed operator and group values.

#include <QString>
#include <array>

namespace contact {

struct Field {
    const char* name;  // the table's field
    const char* title; // its column title in the main window
};

// In the order of the base select.
inline constexpr std::array<Field, 11> Fields = {{
    {"prijmeni", "Příjmení"},
    {"jmeno", "Jméno"},
    {"mobilni_telefoni_cislo", "Mobilní_číslo"},
    {"operator", "Operátor"},
    {"druhe_tel_cislo", "Pevná_linka"},
    {"Fax", "Fax"},
    {"skupina", "Skupina"},
    {"email1", "Email1"},
    {"email2", "Email2"},
    {"url", "URL"},
    {"poznamka", "Poznámka"},
}};

inline constexpr std::array<const char*, 3> OperatorValues = {"Eurotel", "Oskar", "T-Mobile"};
inline constexpr std::array<const char*, 4> GroupValues = {"Rodina", "Přátelé", "Firmy", "Jiné"};

} // namespace contact
