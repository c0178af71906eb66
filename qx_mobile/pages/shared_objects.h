#pragma once
// The long-lived objects that start-up makes once and offers to every screen: any screen finds
// them from its place in the window.
#include <QObject>
#include <QPointer>

class QWidget;

namespace qx {

class AppController;
class ConfigLibraryPort;
class DeviceRepository;
class Messenger;
class PrefStore;
class RawConfigLibrary;
class SettingsStore;

class SharedObjects final : public QObject {
    Q_OBJECT
public:
    explicit SharedObjects(QObject* parent = nullptr)
        : QObject(parent)
    { }

    // In the order start-up creates and offers them; a null entry is one this build lacks.
    AppController* appController = nullptr;
    DeviceRepository* devices = nullptr;
    QPointer<SettingsStore> settings;
    QPointer<ConfigLibraryPort> configs;
    // The library itself, for the screens that manage configurations.
    QPointer<RawConfigLibrary> library;

    // The program's services the screens reach them through; may be null.
    PrefStore* prefs = nullptr;
    Messenger* messenger = nullptr;

    // Offers the objects to everything inside holder (the root of the window).
    static void provide(QWidget* holder, SharedObjects* objects);
    // The objects offered at or above the place; none outside an offering root.
    static SharedObjects* of(const QWidget* place);
};

} // namespace qx
