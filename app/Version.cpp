/*
 * Builds the version text into the executable as an ELF note at compile time, and hands the file
 * version to the application object at run time. Both use the same version macro.
 */
#include "app/Version.h"

#include <QCoreApplication>
#include <cstdint>

namespace {

#define KORVEL_VERSION_JSON                                                                                   \
    "{\"name\":\"korvel\",\"version\":\"" KORVEL_FILE_VERSION "\",\"productVersion\":\"" KORVEL_PRODUCT_VERSION \
    "\",\"description\":\"" KORVEL_DESCRIPTION "\",\"language\":\"cs-CZ\"}"

constexpr char VersionJson[] = KORVEL_VERSION_JSON;

// An ELF note: sizes, type, then the owner's name and the text, each padded to 4 bytes.
struct PackageNote {
    std::uint32_t nameSize;
    std::uint32_t descriptionSize;
    std::uint32_t type;
    char name[4];
    char description[(sizeof(VersionJson) + 3) / 4 * 4];
};

constexpr std::uint32_t PackagingMetadata = 0xcafe1a7e;

// Nothing refers to this object, so gnu::used keeps the compiler from dropping it. The name size 4
// counts the zero byte after FDO.
[[gnu::used, gnu::section(".note.package"), gnu::aligned(4)]] const PackageNote VersionNote = {
    4, sizeof(VersionJson), PackagingMetadata, "FDO", KORVEL_VERSION_JSON};

} // namespace

void SetVersionInfo(QCoreApplication& application)
{
    application.setApplicationVersion(QStringLiteral(KORVEL_FILE_VERSION));
}
