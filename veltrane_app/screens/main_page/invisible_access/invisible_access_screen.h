#pragma once

#include "veltrane_app/components/vt_enums.h"
#include "veltrane_i18n/localized_text.h"
#include "veltrane_models/route_model.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace veltrane {

// What the Access panel shows for one status of the privacy route.
struct AccessStatusLook {
    QString statusWord;
    VTStatusIndicatorState::State indicator = VTStatusIndicatorState::Inactive;
    QString buttonLabel;
    VTButtonType::Type buttonType = VTButtonType::Primary;
    bool buttonEnabled = true;

    // In the current language.
    static AccessStatusLook forStatus(UserRouteStatus status);
    // "Status: " and the status word, as the panel shows it, in the current language.
    static QString statusTextFor(UserRouteStatus status);
};

// The decisions and actions of the Invisible Access screen (the panel and its page). The page
// holds one:
//
//   InvisibleAccessScreen { id: screen }
//   Text { text: screen.statusText }
//   VTButton { label: screen.buttonLabel; disabled: !screen.buttonEnabled
//              onClicked: screen.pressMainButton() }
//
// Made with the page, it loads the node lists 10 ms later; a failed load leaves the error text
// until the page is made again. Destroyed with the page, it clears the ready state 10 ms later,
// so the next visit starts on the loading indicator. Every notification of the access state,
// of the route table, a change of language or of the window's width re-reads every property.
class InvisibleAccessScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // The load failure followed by the request to contact support.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

    Q_PROPERTY(QString statusName READ statusName NOTIFY changed)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(int indicatorState READ indicatorState NOTIFY changed)
    // Anything but inactive: the connection settings and the target cannot change.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(int buttonType READ buttonType NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    // Why the main button cannot be pressed (empty while it can): the status, for screen
    // readers, which Qt 6.4 tells every button is enabled.
    Q_PROPERTY(QString buttonUnavailableReason READ buttonUnavailableReason NOTIFY changed)
    // Why the target country and the route positions cannot change now (empty while they can).
    Q_PROPERTY(QString lockedReason READ lockedReason NOTIFY changed)

    Q_PROPERTY(QString exitCountry READ exitCountry NOTIFY changed)
    Q_PROPERTY(QString descriptionFirstLine READ descriptionFirstLine NOTIFY changed)
    Q_PROPERTY(QString descriptionSecondLine READ descriptionSecondLine NOTIFY changed)

    Q_PROPERTY(bool autoReconnect READ autoReconnect NOTIFY changed)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    Q_PROPERTY(bool showCustomNodes READ showCustomNodes NOTIFY changed)

    Q_PROPERTY(QStringList targetCountryOptions READ targetCountryOptions NOTIFY changed)
    Q_PROPERTY(int targetCountrySelectedIndex READ targetCountrySelectedIndex NOTIFY changed)

    // The window is wide enough for the map column.
    Q_PROPERTY(bool mapShown READ mapShown NOTIFY changed)
    Q_PROPERTY(bool mapButtonVisible READ mapButtonVisible NOTIFY changed)
    Q_PROPERTY(QString mapButtonLabel READ mapButtonLabel NOTIFY changed)
    // A Material icon name, or empty for none.
    Q_PROPERTY(QString mapButtonIcon READ mapButtonIcon NOTIFY changed)

public:
    explicit InvisibleAccessScreen(QObject* parent = nullptr);
    ~InvisibleAccessScreen() override;

    // The pause before loading and before clearing.
    static constexpr std::chrono::milliseconds deferral{10};

    bool ready() const;
    bool hasError() const { return !_errorMessage.isEmpty(); }
    QString errorText() const;
    QString errorMessage() const { return _errorMessage.render(); }

    UserRouteStatus status() const;
    QString statusName() const;
    QString statusWord() const { return look().statusWord; }
    QString statusText() const;
    int indicatorState() const { return look().indicator; }
    bool busy() const;
    QString buttonLabel() const { return look().buttonLabel; }
    int buttonType() const { return look().buttonType; }
    bool buttonEnabled() const { return look().buttonEnabled; }
    QString buttonUnavailableReason() const;
    QString lockedReason() const;

    QString exitCountry() const;
    QString descriptionFirstLine() const;
    QString descriptionSecondLine() const;

    bool autoReconnect() const;
    bool killSwitch() const;
    bool showCustomNodes() const;

    QStringList targetCountryOptions() const;
    int targetCountrySelectedIndex() const;

    bool mapShown() const;
    bool mapButtonVisible() const;
    QString mapButtonLabel() const;
    QString mapButtonIcon() const;

    // The main button: starts the route from inactive, stops all routes otherwise; not awaited.
    // Nothing while the button is not enabled (a press can still come from assistive
    // technology or a key that was on its way).
    Q_INVOKABLE void pressMainButton();
    // What the main button does, for the other places that offer it (the panel icon's menu).
    static void runMainButtonAction();
    // The check boxes. A refused change shows why in an alert and changes nothing; the answer
    // tells whether the change was taken.
    Q_INVOKABLE bool changeAutoReconnect(bool value);
    Q_INVOKABLE bool changeKillSwitch(bool value);
    // The target country dialog's choice (a position in targetCountryOptions).
    Q_INVOKABLE void chooseTargetCountry(int index);
    Q_INVOKABLE void toggleCustomNodes();
    Q_INVOKABLE void toggleMap();

signals:
    void changed();

private:
    AccessStatusLook look() const;
    static QCoro::Task<void> load(QPointer<InvisibleAccessScreen> self);

    // Read again in the language of the moment.
    LocalizedText _errorMessage;
};

} // namespace veltrane
