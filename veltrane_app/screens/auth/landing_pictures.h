#pragma once

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace veltrane {

// The landing page's pictures, the background and the logo, decoded at the size they are shown
// rather than at the size they are stored. The program starts decoding them on a worker thread
// while it builds the window (preload), so the loading screen's first frame finds them ready;
// a size not decoded ahead is decoded when QML asks for it.
//
// QML:  Image { source: LandingPictures.background; sourceSize: LandingPictures.backgroundSize(width) }
// The pictures come through the image provider "landing", which the singleton adds to the
// engine that first uses it.
class LandingPictures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl background READ background CONSTANT)
    Q_PROPERTY(QUrl backgroundDark READ backgroundDark CONSTANT)
    Q_PROPERTY(QUrl logo READ logo CONSTANT)
    Q_PROPERTY(QUrl logoDark READ logoDark CONSTANT)
    Q_PROPERTY(QSize logoSize READ logoSize CONSTANT)

public:
    static LandingPictures* create(QQmlEngine* engine, QJSEngine*);

    static QUrl background() { return QUrl(QStringLiteral("image://landing/background")); }
    static QUrl backgroundDark() { return QUrl(QStringLiteral("image://landing/backgroundDark")); }
    static QUrl logo() { return QUrl(QStringLiteral("image://landing/logo")); }
    static QUrl logoDark() { return QUrl(QStringLiteral("image://landing/logoDark")); }
    // The logo's size on the page, in logical pixels.
    static QSize logoSize() { return {350, 100}; }
    // The size to ask for the background shown `width` logical pixels wide: half the stored
    // size while that is wide enough (the default window), else the stored size. Steps, not the
    // width itself, so resizing the window does not decode the picture again at every pixel.
    Q_INVOKABLE static QSize backgroundSize(qreal width);

    // Starts decoding, on a worker thread, the pictures as a window of the default width shows
    // them on a screen of `devicePixelRatio`. Called once, before the window is built.
    static void preload(qreal devicePixelRatio);
    // The picture `id` ("background", "backgroundDark", "logo", "logoDark") for a request of `requested` device
    // pixels (an empty size: the stored size). A request the preload decoded takes its result,
    // waiting for it if need be. An unknown id or an unreadable picture gives a null image and
    // `error`.
    static QImage picture(const QString& id, const QSize& requested, QString* error = nullptr);
    // The size a request is decoded at. The request asks for the picture fitted into it,
    // keeping its aspect (a side of 0 or less bounds nothing); a JPEG is decoded at the
    // smallest 1/2, 1/4 or 1/8 of its stored size that still covers that (the decoder scales
    // while decoding, at no cost), any other picture at that size; never larger than stored.
    static QSize decodedSize(const QString& id, const QSize& stored, const QSize& requested);

private:
    explicit LandingPictures(QObject* parent = nullptr) : QObject(parent) {}
};

// Hands the landing pictures to QML's Image items.
class LandingImageProvider : public QQuickImageProvider {
public:
    LandingImageProvider()
        : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace veltrane
