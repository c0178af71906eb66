#pragma once
// Plug-ins that the program registers by name for the application (the secure store among them).
// The lookups are virtual so that the application reaches the program's table, not a copy of its own code.
#include <QHash>
#include <QString>

namespace qx {

inline constexpr const char* kSecureStorePlugin = "secure_store";

class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    // Register the interface pointer the reader will ask for (e.g. a SecureStore*), not a derived one.
    virtual void add(const QString& name, void* instance) { plugins_.insert(name, instance); }
    virtual void* find(const QString& name) const { return plugins_.value(name, nullptr); }
    template <class T> T* get(const QString& name) const { return static_cast<T*>(find(name)); }

private:
    QHash<QString, void*> plugins_;
};

} // namespace qx
