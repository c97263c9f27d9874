#include "veltrane_app/utils/font_warm_up.h"

#include "veltrane_app/components/vt_icons.h"
#include "veltrane_app/components/vt_theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace veltrane {

FontWarmUp::FontWarmUp() {
    _worker = std::thread([] {
        // Populating the database reads fontconfig's configuration and font list.
        QFontDatabase::families();
        VTIcons::loadFont();
        // Matching the window's family also finds and caches its fallback families.
        QFont font(QString::fromLatin1(theme::fontFamily));
        QFontInfo(font).family();
    });
}

FontWarmUp::~FontWarmUp() {
    if (_worker.joinable()) {
        _worker.join();
    }
}

} // namespace veltrane
