#include "veltrane_app/screens/auth/landing_pictures.h"

#include "veltrane_log/logger.h"

#include <QImageReader>
#include <QQmlEngine>
#include <algorithm>
#include <climits>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace veltrane {

namespace {

struct Source {
    const char* id;
    const char* path;
    const char* format;
};

constexpr Source kSources[] = {
    {"background", ":/assets/veltrane_background.jpg", "jpeg"},
    {"logo", ":/assets/veltrane_logo.png", "png"},
};

const Source* findSource(const QString& id) {
    for (const Source& source : kSources) {
        if (id == QLatin1String(source.id)) {
            return &source;
        }
    }
    return nullptr;
}

QImage decode(const QString& id, const QSize& requested, QString* error) {
    const Source* source = findSource(id);
    if (!source) {
        if (error) {
            *error = QStringLiteral("No landing picture named \"%1\"").arg(id);
        }
        return {};
    }
    // The format is named, so no other picture plug-in is loaded to guess it.
    QImageReader reader(QString::fromLatin1(source->path), source->format);
    const QSize stored = reader.size();
    const QSize size = LandingPictures::decodedSize(id, stored, requested);
    const bool decoderScales = qstrcmp(source->format, "jpeg") == 0;
    if (decoderScales && size != stored) {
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
    return image;
}

// What the preload decoded: for each picture the request it answers and, once, its image.
struct Preloaded {
    QSize backgroundRequest;
    QSize logoRequest;
    QImage background;
    QImage logo;
};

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
        if (_worker.joinable() || _result) {
            return;
        }
        std::promise<void> done;
        _done = done.get_future().share();
        _backgroundRequest = backgroundRequest;
        _logoRequest = logoRequest;
        _worker = std::thread([this, done = std::move(done)]() mutable {
            Preloaded result{_backgroundRequest, _logoRequest, {}, {}};
            result.background =
                decode(QStringLiteral("background"), result.backgroundRequest, nullptr);
            result.logo = decode(QStringLiteral("logo"), result.logoRequest, nullptr);
            {
                std::lock_guard resultLock(_mutex);
                _result = std::move(result);
            }
            done.set_value();
        });
    }

    // The preloaded image for this request, handed out once; nothing when the preload did not
    // decode this request (or failed, which a decode on the spot reports).
    std::optional<QImage> take(const QString& id, const QSize& requested) {
        std::shared_future<void> done;
        {
            std::lock_guard lock(_mutex);
            const bool background = id == QLatin1String("background");
            if (!_done.valid() ||
                (background ? _backgroundRequest : _logoRequest) != requested ||
                (!background && id != QLatin1String("logo"))) {
                return std::nullopt;
            }
            done = _done;
        }
        done.wait();
        std::lock_guard lock(_mutex);
        QImage& slot = id == QLatin1String("background") ? _result->background : _result->logo;
        QImage image;
        std::swap(image, slot);
        if (image.isNull()) {
            return std::nullopt;
        }
        return image;
    }

private:
    std::mutex _mutex;
    std::thread _worker;
    std::shared_future<void> _done;
    QSize _backgroundRequest;
    QSize _logoRequest;
    std::optional<Preloaded> _result;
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
    if (source && qstrcmp(source->format, "jpeg") == 0) {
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
