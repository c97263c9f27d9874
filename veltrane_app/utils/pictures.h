#pragma once

#include <QImage>
#include <QString>

namespace veltrane {

// Reads a picture whose format is known ("png", "jpeg"); a null image when it cannot. QImage's own
// loading guesses the format by asking every picture plug-in in turn, which loads them all (and
// the SVG library with one); this asks only the named format's reader.
QImage readPicture(const QString& path, const char* format);

} // namespace veltrane
