/*
 * Turns icon names into text that draws them in the bundled icon font. The constructor registers
 * the font through loadFont, while glyph finds the name's code point in a table and encodes it as
 * a string. Lookups rest on the table alone, so they still work when the font failed to load;
 * hasIcon is the query that asks the font itself.
 */
#include "veltrane_app/components/vt_icons.h"

#include "veltrane_app/components/material_icon_codepoints.h"
#include "veltrane_log/logger.h"

#include <QFontDatabase>
#include <QJSEngine>
#include <QQmlEngine>
#include <QRawFont>
#include <QResource>
#include <algorithm>
#include <cstring>

namespace veltrane {

namespace {
const QString kFontResource =
    QStringLiteral(":/Veltrane/Components/fonts/MaterialIcons-Regular.ttf");
}

QString VTIcons::loadFont() {
    // The static initialiser runs once even with threads racing here, and later callers wait for
    // it. A failure is kept too: the empty family is returned from then on, with no retry.
    static const QString family = [] {
        // The font is stored uncompressed in the program: handed over as the stored bytes
        // themselves, it is not read into a copy on the heap (a third of a megabyte).
        const QResource resource(kFontResource);
        const int id =
            resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                      reinterpret_cast<const char*>(resource.data()),
                      static_cast<qsizetype>(resource.size())))
                : QFontDatabase::addApplicationFont(kFontResource);
        const QStringList families =
            id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            logger().error(
                QStringLiteral("VTIcons: cannot load the icon font %1").arg(kFontResource));
            return QString();
        }
        return families.first();
    }();
    return family;
}

VTIcons::VTIcons() : _family(loadFont()) {}

VTIcons& VTIcons::instance() {
    static VTIcons* icons = new VTIcons();
    return *icons;
}

VTIcons* VTIcons::create(QQmlEngine*, QJSEngine*) {
    VTIcons* icons = &instance();
    // Without this the QML engine could take ownership and delete the object that C++ callers
    // share.
    QJSEngine::setObjectOwnership(icons, QJSEngine::CppOwnership);
    return icons;
}

char32_t VTIcons::codepoint(const QString& name) {
    const QByteArray key = name.toLatin1();
    const auto* begin = kMaterialIconCodepoints;
    const auto* end = kMaterialIconCodepoints + kMaterialIconCodepointCount;
    // The binary search needs the table sorted in strcmp order. A missing name lands on the next
    // larger entry or on end, hence the equality check below.
    const auto* it = std::lower_bound(begin, end, key,
                                      [](const MaterialIconCodepoint& entry, const QByteArray& k) {
                                          return std::strcmp(entry.name, k.constData()) < 0;
                                      });
    if (it == end || key != it->name) {
        return 0;
    }
    return it->codepoint;
}

QString VTIcons::glyph(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    const char32_t cp = codepoint(name);
    if (cp == 0) {
        // A misspelt icon name in a screen: say so once instead of drawing a wrong glyph.
        if (!_reportedUnknown.contains(name)) {
            _reportedUnknown.append(name);
            logger().error(QStringLiteral("VTIcon: unknown icon name \"%1\"").arg(name));
        }
        return {};
    }
    // A code point above 0xFFFF becomes two UTF-16 units, so the string's length may be 2.
    return QString::fromUcs4(&cp, 1);
}

bool VTIcons::hasIcon(const QString& name) const {
    const char32_t cp = codepoint(name);
    if (cp == 0) {
        return false;
    }
    // Reads the font resource anew on each call, independently of loadFont.
    const QRawFont font(kFontResource, 24);
    return font.isValid() && font.supportsCharacter(static_cast<uint>(cp));
}

} // namespace veltrane
