#pragma once

// One QML scene of the component kit from the test data folder (VELTRANE_TEST_DATA), shown
// offscreen in its own window, with the few ways a test drives and reads it.

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace kit_test {

class Scene {
public:
    explicit Scene(const QString& file) {
        // The kit's qmldir lives in the resources under qrc:/Veltrane/Components.
        _view.engine()->addImportPath(QStringLiteral("qrc:/"));
        _view.setResizeMode(QQuickView::SizeViewToRootObject);
        _view.setSource(QUrl::fromLocalFile(QStringLiteral(VELTRANE_TEST_DATA "/") + file));
        for (const QQmlError& error : _view.errors()) {
            qWarning().noquote() << error.toString();
        }
        if (_view.status() == QQuickView::Ready && _view.rootObject()) {
            _view.show();
            _ready = QTest::qWaitForWindowExposed(&_view);
        }
    }

    bool ready() const { return _ready; }
    QQuickView& view() { return _view; }
    QQuickItem* root() const { return _view.rootObject(); }

    // Searches the visual tree (below `from`, or the whole window), popups included: they live
    // in the window's overlay.
    QQuickItem* find(const QString& name, QQuickItem* from = nullptr) const {
        return findIn(from ? from : _view.contentItem(), name);
    }

    QPoint centre(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    void click(QQuickItem* item) { QTest::mouseClick(&_view, Qt::LeftButton, {}, centre(item)); }
    void click(QPoint at) { QTest::mouseClick(&_view, Qt::LeftButton, {}, at); }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(&_view, key, modifiers);
    }
    QQuickItem* focused() const { return _view.activeFocusItem(); }

    // Writes the window as a user sees it to the build folder (VELTRANE_SCREENSHOT_DIR).
    void screenshot(const QString& name) {
        QDir().mkpath(QStringLiteral(VELTRANE_SCREENSHOT_DIR));
        const QImage image = _view.grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QStringLiteral(VELTRANE_SCREENSHOT_DIR "/") + name +
                           QStringLiteral(".png")));
    }

private:
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        if (!item) {
            return nullptr;
        }
        if (item->objectName() == name) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findIn(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    QQuickView _view;
    bool _ready = false;
};

} // namespace kit_test
