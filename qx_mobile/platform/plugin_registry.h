#pragma once
// Plug-ins that the program registers by name for the application (the secure store among them).
#include <QHash>
#include <QString>

namespace qx {

inline constexpr const char* kSecureStorePlugin = "secure_store";

class PluginRegistry {
public:
    void add(const QString& name, void* instance) { plugins_.insert(name, instance); }
    template <class T> T* get(const QString& name) const { return static_cast<T*>(plugins_.value(name, nullptr)); }

private:
    QHash<QString, void*> plugins_;
};

} // namespace qx
