#pragma once
// A store of named secret texts (the system's credential store in the program; memory in
// tests). Secrets never go to the preferences store or a plain file.
#include <QHash>
#include <QString>
#include <optional>

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under `name`, or none when there is none or it cannot be read.
    virtual std::optional<QString> read(const QString& name) = 0;
    // Stores or replaces a secret; false when the store refused it.
    virtual bool write(const QString& name, const QString& value) = 0;
    // Removes a secret; true when nothing is left under the name.
    virtual bool remove(const QString& name) = 0;
};

// Keeps secrets in memory for the run only.
class MemorySecretStore final : public SecretStore {
public:
    std::optional<QString> read(const QString& name) override
    {
        const auto it = _values.constFind(name);
        if (it == _values.constEnd())
            return std::nullopt;
        return *it;
    }
    bool write(const QString& name, const QString& value) override
    {
        _values.insert(name, value);
        return true;
    }
    bool remove(const QString& name) override
    {
        _values.remove(name);
        return true;
    }

private:
    QHash<QString, QString> _values;
};
