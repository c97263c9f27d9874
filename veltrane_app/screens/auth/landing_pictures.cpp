#include "veltrane_app/screens/auth/landing_pictures.h"

#include "veltrane_app/components/vt_theme.h"
#include "veltrane_log/logger.h"

#include <QImageReader>
#include <QQmlEngine>
#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <thread>

namespace veltrane {

namespace {

struct Source {
    const char* id;
    const char* path;
    const char* format;
    // The decoder scales by 1/2, 1/4 and 1/8 while decoding (JPEG), at no cost.
    bool decoderScales;
    // The picture's dark counterpart: drawn for a white page, its lightness becomes
    // transparency, so white goes and the drawing stays as a lighter tone of the dark page.
    bool darkCounterpart = false;
};

constexpr Source kSources[] = {
    {"background", ":/assets/veltrane_background.jpg", "jpeg", true},
    {"backgroundDark", ":/assets/veltrane_background.jpg", "jpeg", true, true},
    {"logo", ":/assets/veltrane_logo.png", "png", false},
    // The dark appearance's logo: the top bar's white lettering.
    {"logoDark", ":/assets/veltrane_logo_white_on_dark.png", "png", false},
};

const Source* findSource(const QString& id) {
    for (const Source& source : kSources) {
        if (id == QLatin1String(source.id)) {
            return &source;
        }
    }
    return nullptr;
}

// White becomes transparent and darker parts a tone lighter than the dark page, as strong as
// they were dark: the hills show as soft waves and the band at the bottom as a lighter strip.
QImage darkCounterpartOf(const QImage& picture) {
    QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb tone = theme::value(theme::Role::MapLand, theme::Appearance::Dark);
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int lightness = qGray(in[x]);
            const int alpha = std::min(255, (255 - lightness) * 3 / 2);
            line[x] = qPremultiply(qRgba(qRed(tone), qGreen(tone), qBlue(tone), alpha));
        }
    }
    return out;
}

QImage decode(const QString& id, const QSize& requested, QString* error) {
    const Source* source = findSource(id);
    if (!source) {
        if (error) {
            *error = QStringLiteral("No landing picture named \"%1\"").arg(id);
        }
        return {};
    }
    // The format is named and not guessed: a guessing reader asks every picture plug-in in
    // turn whether it can read the data, which loads them all (and the SVG library with one).
    QImageReader reader(QString::fromLatin1(source->path), source->format);
    reader.setAutoDetectImageFormat(false);
    const QSize stored = reader.size();
    const QSize size = LandingPictures::decodedSize(id, stored, requested);
    if (source->decoderScales && size != stored) {
        reader.setScaledSize(size);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (error) {
            *error = QStringLiteral("The landing picture \"%1\" could not be read: %2")
                         .arg(id, reader.errorString());
        }
        return {};
    }
    if (image.size() != size) {
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (source->darkCounterpart) {
        image = darkCounterpartOf(image);
    }
    return image;
}

// The pictures the preload decodes on its worker, and the requests they answer. The worker
// writes only its two images; they are read after joining it.
class PreloadState {
public:
    ~PreloadState() {
        // A program that ends while the worker still decodes waits for it here, before the
        // resources it reads are gone.
        if (_worker.joinable()) {
            _worker.join();
        }
    }

    void start(const QSize& backgroundRequest, const QSize& logoRequest) {
        std::lock_guard lock(_mutex);
        if (_started) {
            return;
        }
        _started = true;
        _backgroundRequest = backgroundRequest;
        _logoRequest = logoRequest;
        _worker = std::thread([this, backgroundRequest, logoRequest] {
            _background = decode(QStringLiteral("background"), backgroundRequest, nullptr);
            _logo = decode(QStringLiteral("logo"), logoRequest, nullptr);
        });
    }

    // The preloaded image for this request, handed out once, waiting for the worker if need
    // be; nothing when the preload did not decode this request (or failed, which a decode on
    // the spot reports).
    std::optional<QImage> take(const QString& id, const QSize& requested) {
        std::lock_guard lock(_mutex);
        QImage* slot = id == QLatin1String("background") && requested == _backgroundRequest
                           ? &_background
                       : id == QLatin1String("logo") && requested == _logoRequest ? &_logo
                                                                                  : nullptr;
        if (!_started || !slot) {
            return std::nullopt;
        }
        if (_worker.joinable()) {
            _worker.join();
        }
        QImage image;
        std::swap(image, *slot);
        if (image.isNull()) {
            return std::nullopt;
        }
        return image;
    }

private:
    std::mutex _mutex;
    std::thread _worker;
    bool _started = false;
    QSize _backgroundRequest;
    QSize _logoRequest;
    QImage _background;
    QImage _logo;
};

PreloadState& preloadState() {
    static PreloadState state;
    return state;
}

} // namespace

LandingPictures* LandingPictures::create(QQmlEngine* engine, QJSEngine*) {
    if (engine && !engine->imageProvider(QStringLiteral("landing"))) {
        engine->addImageProvider(QStringLiteral("landing"), new LandingImageProvider);
    }
    return new LandingPictures;
}

QSize LandingPictures::backgroundSize(qreal width) {
    // The background is stored 1200 x 520.
    return width <= 600 ? QSize(600, 260) : QSize(1200, 520);
}

void LandingPictures::preload(qreal devicePixelRatio) {
    // The default window is 600 wide; QML asks for the source size times the pixel ratio.
    preloadState().start(backgroundSize(600) * devicePixelRatio, logoSize() * devicePixelRatio);
}

QImage LandingPictures::picture(const QString& id, const QSize& requested, QString* error) {
    if (auto preloaded = preloadState().take(id, requested)) {
        return *preloaded;
    }
    return decode(id, requested, error);
}

QSize LandingPictures::decodedSize(const QString& id, const QSize& stored, const QSize& requested) {
    if (stored.isEmpty()) {
        return stored;
    }
    // A side asked as 0 or less is not asked for: only the other side bounds the picture.
    const int wantWidth = requested.width() > 0 ? requested.width() : INT_MAX;
    const int wantHeight = requested.height() > 0 ? requested.height() : INT_MAX;
    if (wantWidth >= stored.width() && wantHeight >= stored.height()) {
        return stored;
    }
    // What the request asks for: the picture fitted into it, keeping its aspect.
    const QSize fitted = stored.scaled(std::min(wantWidth, stored.width()),
                                       std::min(wantHeight, stored.height()), Qt::KeepAspectRatio);
    const Source* source = findSource(id);
    if (source && source->decoderScales) {
        for (int factor : {8, 4, 2}) {
            const QSize scaled((stored.width() + factor - 1) / factor,
                               (stored.height() + factor - 1) / factor);
            if (scaled.width() >= fitted.width() && scaled.height() >= fitted.height()) {
                return scaled;
            }
        }
        return stored;
    }
    return fitted;
}

QImage LandingImageProvider::requestImage(const QString& id, QSize* size,
                                          const QSize& requestedSize) {
    QString error;
    QImage image = LandingPictures::picture(id, requestedSize, &error);
    if (image.isNull()) {
        logger().error(error);
    }
    if (size) {
        *size = image.size();
    }
    return image;
}

} // namespace veltrane
