/*
 * Reads a file strictly as the named format, so a JPEG passed as "png" gives a null image.
 */
#include "veltrane_app/utils/pictures.h"

#include <QImageReader>

namespace veltrane {

QImage readPicture(const QString& path, const char* format) {
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace veltrane
