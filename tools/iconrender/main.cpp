// veltrane-iconrender OUT_DIR SIZES SVG...
// Renders each SVG at each size (comma-separated, e.g. 16,22,32) to OUT_DIR/<size>/<name>.png,
// where <name> is the SVG's file name without ".svg". Run at build time, so the PNG sizes of the
// panel icons are made from their sources and never drift from them.
//
// veltrane-iconrender --sheet FILE SIZES SVG...
// Writes one picture of every icon at every size on a light and on a dark strip, to judge by eye
// how they read in a panel.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace {
QImage render(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool sheet = !args.isEmpty() && args.first() == QLatin1String("--sheet");
    if (sheet) {
        args.removeFirst();
    }
    if (args.size() < 3) {
        err << "usage: veltrane-iconrender OUT_DIR SIZES SVG...\n"
            << "       veltrane-iconrender --sheet FILE SIZES SVG...\n";
        return 2;
    }
    const QString out = args.takeFirst();
    QList<int> sizes;
    for (const QString& text : args.takeFirst().split(QLatin1Char(','))) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            err << "veltrane-iconrender: '" << text << "' is no size\n";
            return 2;
        }
        sizes << size;
    }

    QList<QList<QImage>> rendered;
    for (const QString& path : args) {
        QSvgRenderer svg(path);
        if (!svg.isValid()) {
            err << "veltrane-iconrender: cannot read " << path << "\n";
            return 1;
        }
        QList<QImage> row;
        for (int size : sizes) {
            row << render(svg, size);
            if (sheet) {
                continue;
            }
            const QString folder = QStringLiteral("%1/%2").arg(out).arg(size);
            const QString file = folder + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                                 QStringLiteral(".png");
            if (!QDir().mkpath(folder) || !row.last().save(file, "PNG")) {
                err << "veltrane-iconrender: cannot write " << file << "\n";
                return 1;
            }
        }
        rendered << row;
    }
    if (!sheet) {
        return 0;
    }
    // Light panel on the left, dark on the right; one line per icon, sizes side by side.
    int width = 8;
    for (int size : sizes) {
        width += size + 8;
    }
    const int height = 8 + int(rendered.size()) * (sizes.last() + 8);
    QImage picture(width * 2, height, QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, width, height, QColor(0xF2, 0xF2, 0xF2));
    painter.fillRect(width, 0, width, height, QColor(0x20, 0x22, 0x28));
    for (int half = 0; half < 2; ++half) {
        int y = 8;
        for (const QList<QImage>& row : rendered) {
            int x = half * width + 8;
            for (const QImage& image : row) {
                painter.drawImage(x, y, image);
                x += image.width() + 8;
            }
            y += sizes.last() + 8;
        }
    }
    painter.end();
    return picture.save(out, "PNG") ? 0 : 1;
}
