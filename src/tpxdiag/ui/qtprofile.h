// The profile of the windowed program: QSettings("TPX PC Applications", "TpxDiag"), with the
// framework's own entries ("Recent File List", "Settings") beside the engines' integers.
#pragma once

#include <QSettings>
#include <QString>

#include "common/profile.h"

namespace tpx::diag {

class QtProfile : public Profile {
public:
    QtProfile() : settings_("TPX PC Applications", "TpxDiag") {}
    // A missing key and a value that does not convert to an integer both return def.
    int readInt(const std::string& section, const std::string& key, int def) const override {
        bool ok = false;
        const int v = settings_.value(path(section, key)).toInt(&ok);
        return ok ? v : def;
    }
    // Every write and removal syncs at once, so storage matches the settings after each call.
    void writeInt(const std::string& section, const std::string& key, int value) override {
        settings_.setValue(path(section, key), value);
        settings_.sync();
    }
    std::string readText(const std::string& section, const std::string& key, const std::string& def) const override {
        const QVariant v = settings_.value(path(section, key));
        // isValid is false only for an absent key, so a stored empty string comes back empty
        // rather than as def.
        return v.isValid() ? v.toString().toStdString() : def;
    }
    void writeText(const std::string& section, const std::string& key, const std::string& value) override {
        settings_.setValue(path(section, key), QString::fromStdString(value));
        settings_.sync();
    }
    void removeKey(const std::string& section, const std::string& key) override {
        settings_.remove(path(section, key));
        settings_.sync();
    }
    // Gives the framework direct access for its own entries beside the engines' keys.
    QSettings& settings() { return settings_; }

private:
    // Section and key join with '/', QSettings' group separator, so each section becomes a
    // settings group.
    static QString path(const std::string& section, const std::string& key) {
        return QString::fromStdString(section + "/" + key);
    }
    QSettings settings_;
};

}  // namespace tpx::diag
