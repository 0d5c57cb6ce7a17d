/*
 * Writes a new SQLite file and fills its data table with invented Czech contacts. GenerateContacts
 * reads the schema, removes the old file, runs the schema on a new one, then inserts n rows
 * through one prepared statement inside one transaction. Each row is drawn from the arrays of
 * names, firms and notes by a generator seeded from n, and Plain turns accented names into the
 * ASCII used in addresses. Check turns SQLite error codes into exceptions, which end the work with
 * the file incomplete.
 */
#include "bench/Generate.h"

#include <QFile>
#include <array>
#include <cstdint>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// Male first names with the matching surname forms come first; female ones get "-ová".
constexpr std::array<const char*, 30> MaleNames = {
    "Jan", "Petr", "Josef", "Pavel", "Martin", "Tomáš", "Jaroslav", "Miroslav", "Zdeněk", "Václav",
    "Michal", "František", "Jiří", "Karel", "Milan", "Lukáš", "Jakub", "David", "Ondřej", "Radek",
    "Vojtěch", "Matěj", "Antonín", "Stanislav", "Roman", "Aleš", "Luboš", "Bohumil", "Přemysl", "Čestmír"};
constexpr std::array<const char*, 30> FemaleNames = {
    "Jana", "Marie", "Eva", "Hana", "Anna", "Lenka", "Kateřina", "Věra", "Lucie", "Alena",
    "Petra", "Jaroslava", "Ludmila", "Helena", "Martina", "Zuzana", "Jitka", "Veronika", "Markéta", "Tereza",
    "Šárka", "Ivana", "Dagmar", "Zdeňka", "Renáta", "Božena", "Libuše", "Růžena", "Michaela", "Blanka"};
// Surnames as "male stem|female form".
constexpr std::array<const char*, 40> Surnames = {
    "Novák|Nováková", "Svoboda|Svobodová", "Novotný|Novotná", "Dvořák|Dvořáková", "Černý|Černá",
    "Procházka|Procházková", "Kučera|Kučerová", "Veselý|Veselá", "Horák|Horáková", "Němec|Němcová",
    "Pokorný|Pokorná", "Marek|Marková", "Pospíšil|Pospíšilová", "Hájek|Hájková", "Jelínek|Jelínková",
    "Král|Králová", "Růžička|Růžičková", "Beneš|Benešová", "Fiala|Fialová", "Sedláček|Sedláčková",
    "Doležal|Doležalová", "Zeman|Zemanová", "Kolář|Kolářová", "Navrátil|Navrátilová", "Čermák|Čermáková",
    "Vaněk|Vaňková", "Urban|Urbanová", "Blažek|Blažková", "Kříž|Křížová", "Kovář|Kovářová",
    "Bartoš|Bartošová", "Vlček|Vlčková", "Polák|Poláková", "Musil|Musilová", "Šimek|Šimková",
    "Štěpánek|Štěpánková", "Žáček|Žáčková", "Říha|Říhová", "Ševčík|Ševčíková", "Holub|Holubová"};
// One index picks the operator here and its row in Prefixes, so both arrays keep the same order;
// GenerateContacts draws that index with a literal 3.
constexpr std::array<const char*, 3> Operators = {"Eurotel", "Oskar", "T-Mobile"};
// Mobile prefixes of each operator.
constexpr std::array<std::array<const char*, 3>, 3> Prefixes = {{
    {"602", "606", "607"}, {"608", "777", "775"}, {"603", "604", "737"}}};
constexpr std::array<const char*, 4> Groups = {"Rodina", "Přátelé", "Firmy", "Jiné"};
constexpr std::array<const char*, 6> Domains = {"seznam.cz", "centrum.cz", "email.cz", "volny.cz",
                                               "atlas.cz", "post.cz"};
constexpr std::array<const char*, 16> Notes = {
    "narozeniny v březnu", "zavolat po páté hodině", "pracuje v Brně", "schůzka každé úterý",
    "dluží mi dvě stě korun", "má chalupu na Šumavě", "kolega z práce", "bývalý spolužák",
    "účetní firmy", "dodavatel kancelářských potřeb", "soused z třetího patra", "hraje volejbal",
    "nevolat v neděli", "servis auta, Plzeň", "zubař, objednat na září", "přítel z dovolené v Chorvatsku"};
constexpr std::array<const char*, 8> Firms = {"stavby", "servis", "tiskarna", "autodily", "truhlarstvi",
                                             "zahrady", "elektro", "pekarna"};

// Lower-case ASCII of an accented name, for e-mail addresses and web names.
std::string Plain(const std::string& utf8)
{
    // Keys are matched as whole UTF-8 sequences, so Dvořáková becomes dvorakova.
    static const std::pair<const char*, char> map[] = {
        {"á", 'a'}, {"č", 'c'}, {"ď", 'd'}, {"é", 'e'}, {"ě", 'e'}, {"í", 'i'}, {"ň", 'n'}, {"ó", 'o'},
        {"ř", 'r'}, {"š", 's'}, {"ť", 't'}, {"ú", 'u'}, {"ů", 'u'}, {"ý", 'y'}, {"ž", 'z'},
        {"Á", 'a'}, {"Č", 'c'}, {"Ď", 'd'}, {"É", 'e'}, {"Ě", 'e'}, {"Í", 'i'}, {"Ň", 'n'}, {"Ó", 'o'},
        {"Ř", 'r'}, {"Š", 's'}, {"Ť", 't'}, {"Ú", 'u'}, {"Ů", 'u'}, {"Ý", 'y'}, {"Ž", 'z'}};
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        if (c < 0x80) {
            out += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
            continue;
        }
        bool found = false;
        for (const auto& [from, to] : map) {
            const size_t len = std::char_traits<char>::length(from);
            if (utf8.compare(i, len, from) == 0) {
                out += to;
                i += len;
                found = true;
                break;
            }
        }
        // An unlisted character is skipped byte by byte: none of its continuation bytes can start
        // a key, so it leaves nothing in the result.
        if (!found)
            ++i;
    }
    return out;
}

void Check(int rc, sqlite3* db, const char* what)
{
    // sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, the other calls as SQLITE_OK, so
    // one test serves them all.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

void GenerateContacts(const QString& path, int n, const QString& schemaPath)
{
    // The schema is read first, so a wrong schema path throws before the old database is removed.
    QFile schemaFile(schemaPath);
    if (!schemaFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the schema " + schemaPath.toStdString());
    const QByteArray schema = schemaFile.readAll();
    QFile::remove(path);
    // SQLite could take a journal left beside the new file for an interrupted transaction and try
    // to roll it back.
    QFile::remove(path + QStringLiteral("-journal"));

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + error);
    }
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};

    // Without a journal or flushes the inserts run faster, but a failure cannot be rolled back.
    // Both settings must precede BEGIN, as SQLite does not change them inside a transaction.
    Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db, "set-up");
    Check(sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr), db, "schema");
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO data (prijmeni, jmeno, mobilni_telefoni_cislo, operator, druhe_tel_cislo, "
                             "Fax, skupina, email1, email2, url, poznamka) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                             -1, &insert, nullptr),
          db, "prepare");

    // The standard fixes this generator's sequence. Every draw advances it, so adding, removing or
    // reordering draws, or changing a percentage that decides whether another draw follows,
    // changes the later values for the same n.
    std::mt19937_64 random(20240601u + uint64_t(n));
    const auto pick = [&](int count) { return int(random() % uint64_t(count)); };
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    const auto digits = [&](int count) {
        std::string s;
        for (int k = 0; k < count; ++k) {
            // digits(6) gives the form "123 456", digits(9) the form "123 456 789".
            if (k == 3 || k == 6)
                s += ' ';
            s += char('0' + pick(10));
        }
        return s;
    };

    std::string fields[11];
    for (int i = 0; i < n; ++i) {
        const bool female = chance(50);
        const std::string surnamePair = Surnames[pick(int(Surnames.size()))];
        // "Novotný|Novotná" splits into Novotný for a man and Novotná for a woman.
        const size_t bar = surnamePair.find('|');
        const std::string surname = female ? surnamePair.substr(bar + 1) : surnamePair.substr(0, bar);
        const std::string name = female ? FemaleNames[pick(int(FemaleNames.size()))] : MaleNames[pick(int(MaleNames.size()))];
        const int op = pick(3);
        const int group = pick(4);

        // Only the stored field goes blank; the addresses below still use the drawn name and
        // surname.
        fields[0] = chance(2) ? std::string() : surname;
        fields[1] = chance(3) ? std::string() : name;
        fields[2] = chance(4) ? std::string() : std::string(Prefixes[op][pick(3)]) + ' ' + digits(6);
        fields[3] = Operators[op];
        // Landlines: Prague (2..) or Brno (5..), nine digits in groups of three.
        const auto landline = [&] { return std::string(pick(2) ? "2" : "5") + digits(9).substr(1); };
        // landline draws nine digits and swaps the first for the area digit: "123 456 789" becomes
        // "223 456 789" or "523 456 789".
        fields[4] = chance(33) ? landline() : std::string();
        fields[5] = chance(8) ? landline() : std::string();
        fields[6] = Groups[group];
        std::string user = Plain(name) + "." + Plain(surname);
        // At the longest, 18 characters, two digits, the @ and the ten of centrum.cz make 31.
        // katerina.prochazkova has 20, so it becomes kprochazkova.
        if (user.size() > 18) // the e-mail field holds 31 characters
            user = Plain(name).substr(0, 1) + Plain(surname);
        fields[7] = chance(70) ? user + std::to_string(pick(100)) + "@" + Domains[pick(int(Domains.size()))] : std::string();
        fields[8] = chance(15) ? Plain(surname) + "@" + Firms[pick(int(Firms.size()))] + ".cz" : std::string();
        fields[9] = chance(20) ? std::string("www.") + Plain(surname) + "-" + Firms[pick(int(Firms.size()))] + ".cz"
                               : std::string();
        fields[10] = chance(40) ? std::string(Notes[pick(int(Notes.size()))]) : std::string();
        // The order of fields must match the INSERT's column list. With SQLITE_STATIC SQLite keeps
        // the pointers without copying, so the strings must stay unchanged until the step is done.
        // An empty string is stored as empty text, not as NULL, since data() is never null.
        for (int k = 0; k < 11; ++k)
            sqlite3_bind_text(insert, k + 1, fields[k].data(), int(fields[k].size()), SQLITE_STATIC);
        Check(sqlite3_step(insert), db, "insert");
        // A statement must be reset before it takes new bindings; each round binds all eleven
        // again, so no old value stays.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    // The journal mode can change again only once COMMIT has ended the transaction.
    Check(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), db, "journal");
}

} // namespace bench
