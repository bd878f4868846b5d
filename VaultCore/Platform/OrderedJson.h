#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// The JSON writer of the stored records. Objects keep the order in which members were added, so each record
// fixes its own key order; the writer can also sort keys and pretty-print. Numbers keep their kind: integers
// are written as integers, doubles in their shortest round-trip form.
class OrderedJson {
public:
    struct Member;
    using Object = std::vector<Member>;
    using Array = std::vector<OrderedJson>;

    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool value) : value_(value) {}
    OrderedJson(int value) : value_(static_cast<std::int64_t>(value)) {}
    OrderedJson(std::int64_t value) : value_(value) {}
    OrderedJson(long long value) : value_(static_cast<std::int64_t>(value)) {}
    OrderedJson(double value) : value_(value) {}
    OrderedJson(const QString& value) : value_(value) {}
    OrderedJson(const char16_t* value) : value_(QString::fromUtf16(value)) {}
    OrderedJson(Array value) : value_(std::make_shared<Array>(std::move(value))) {}

    static OrderedJson object() { return OrderedJson(std::make_shared<Object>()); }
    static OrderedJson array() { return OrderedJson(Array{}); }

    // Object building: appends a member (the caller keeps names unique).
    OrderedJson& add(const QString& name, OrderedJson value);
    // Appends only when the optional value is present, the records' rule for optional fields.
    template <typename T>
    OrderedJson& addIfPresent(const QString& name, const std::optional<T>& value) {
        if (value)
            add(name, OrderedJson(*value));
        return *this;
    }
    // Array building.
    OrderedJson& append(OrderedJson value);

    enum class Style { Compact, Pretty };
    QByteArray serialize(Style style = Style::Compact, bool sortKeys = false) const;

private:
    explicit OrderedJson(std::shared_ptr<Object> object) : value_(std::move(object)) {}
    void write(QByteArray& out, Style style, bool sortKeys, int depth) const;

    std::variant<std::monostate, bool, std::int64_t, double, QString, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        value_;
};

struct OrderedJson::Member {
    QString name;
    OrderedJson value;
};
