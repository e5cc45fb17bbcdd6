/*
 * Walks a schema and a value side by side and gathers mismatches as text instead of stopping at
 * the first. SchemaProblems starts a Checker at the root schema with an empty path; Check then
 * runs the keyword groups and comes back to itself for members, items, $ref targets and oneOf
 * alternatives, lengthening the path as it goes down into the value. Problems collect in
 * FProblems, but a oneOf alternative is tried in a Checker of its own, so that its failures count
 * only once the alternatives are weighed. The root schema stays at hand because every $ref is
 * looked up from there.
 */
#pragma once
// A value checked against a JSON Schema (draft 2020-12), for the keywords the project's
// schemas use: type, enum, required, properties, additionalProperties, items, pattern,
// minLength, maxLength, minimum, maximum, oneOf, and $ref to "#/$defs/<name>". Annotations (title,
// description, format, ...) are read past. Any other keyword is a problem of its own, so
// that a schema never asks for something this check would silently let through.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cmath>

namespace zel::test {

namespace schema_detail {

inline bool HasType(const QJsonValue& value, const QString& type)
{
    // The value's own kind decides and nothing is converted: the text "5" is a string, not a
    // number.
    if (type == QLatin1String("object")) return value.isObject();
    if (type == QLatin1String("array")) return value.isArray();
    if (type == QLatin1String("string")) return value.isString();
    if (type == QLatin1String("boolean")) return value.isBool();
    if (type == QLatin1String("null")) return value.isNull();
    if (type == QLatin1String("number")) return value.isDouble();
    // An integer is a number without a fraction, so 3.0 passes and 3.5 does not. Infinity equals
    // its own floor, hence the finite test before it.
    if (type == QLatin1String("integer"))
        return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() == std::floor(value.toDouble());
    // An unknown type name matches no value, so a misspelt type in a schema shows as a problem.
    return false;
}

// Lengths count characters (code points), not UTF-16 units.
inline qsizetype CharacterCount(const QString& text)
{
    // A character outside the basic plane, such as an emoji, is two UTF-16 units but counts as one
    // here.
    return text.toUcs4().size();
}

// Keeps a reference to the root schema, which must outlive it. Problems pile up over calls to
// Check, so a separate verdict needs a fresh Checker.
class Checker {
public:
    explicit Checker(const QJsonObject& root) : FRoot(root) {}

    // The keyword groups apply together: a $ref does not replace its neighbours, so a maxLength
    // beside it must hold as well. Limits bind only values of their own kind; minLength says
    // nothing about a number unless type also asks for a string.
    void Check(const QJsonObject& schema, const QJsonValue& value, const QString& where, int depth = 0)
    {
        // Only $ref and oneOf raise the depth, as they look at the same value again and could
        // circle without end. Members and items pass it on unchanged, since the value's own
        // nesting ends by itself. A definition that refers to itself stops at depth 33.
        if (depth > 32) return Fail(where, QStringLiteral("$ref nests too deep"));
        for (const QString& keyword : schema.keys())
            if (!Known(keyword)) Fail(where, QStringLiteral("unsupported keyword ") + keyword);
        if (schema.contains(QStringLiteral("$ref"))) CheckRef(schema, value, where, depth);
        if (schema.contains(QStringLiteral("oneOf"))) CheckOneOf(schema, value, where, depth);
        CheckType(schema, value, where);
        CheckEnum(schema, value, where);
        if (value.isString()) CheckString(schema, value.toString(), where);
        if (value.isDouble()) CheckNumber(schema, value.toDouble(), where);
        if (value.isObject()) CheckObject(schema, value.toObject(), where, depth);
        if (value.isArray()) CheckArray(schema, value.toArray(), where, depth);
    }

    QStringList FProblems;

private:
    // Holds annotations as well as checked keywords. A check for a further keyword needs its name
    // here too, or schemas using it are still reported.
    static bool Known(const QString& keyword)
    {
        static const QSet<QString> known = {
            QStringLiteral("$schema"),   QStringLiteral("$id"),        QStringLiteral("$comment"),
            QStringLiteral("$defs"),     QStringLiteral("title"),      QStringLiteral("description"),
            QStringLiteral("format"),    QStringLiteral("examples"),   QStringLiteral("default"),
            QStringLiteral("$ref"),      QStringLiteral("type"),       QStringLiteral("enum"),
            QStringLiteral("required"),  QStringLiteral("properties"), QStringLiteral("additionalProperties"),
            QStringLiteral("items"),     QStringLiteral("pattern"),    QStringLiteral("minLength"),
            QStringLiteral("maxLength"), QStringLiteral("minimum"),    QStringLiteral("maximum"),
            QStringLiteral("oneOf"),
        };
        return known.contains(keyword);
    }

    void Fail(const QString& where, const QString& what)
    {
        // The root's empty path is shown as "/", giving for example "/: is none of the enumerated
        // values".
        FProblems << (where.isEmpty() ? QStringLiteral("/") : where) + QStringLiteral(": ") + what;
    }

    void CheckRef(const QJsonObject& schema, const QJsonValue& value, const QString& where, int depth)
    {
        const QString ref = schema[QStringLiteral("$ref")].toString();
        const QString prefix = QStringLiteral("#/$defs/");
        // "#/$defs/port" leaves "port", looked up as a single key of the root's $defs; a slash in
        // the rest is part of that key, not a further step down.
        const QJsonValue target = FRoot[QStringLiteral("$defs")].toObject()[ref.mid(prefix.size())];
        if (!ref.startsWith(prefix) || !target.isObject()) return Fail(where, QStringLiteral("unresolved $ref ") + ref);
        // The path stays as it is, because the target describes the same value.
        Check(target.toObject(), value, where, depth + 1);
    }

    // Exactly one of the alternatives holds; when none does, the problems of each are named.
    void CheckOneOf(const QJsonObject& schema, const QJsonValue& value, const QString& where, int depth)
    {
        const QJsonArray alternatives = schema[QStringLiteral("oneOf")].toArray();
        if (alternatives.isEmpty()) return Fail(where, QStringLiteral("oneOf without alternatives"));
        int holding = 0;
        QStringList problems;
        for (qsizetype i = 0; i < alternatives.size(); ++i) {
            // A Checker for each alternative keeps its failures apart; an alternative holds when
            // its list stays empty.
            Checker alternative(FRoot);
            alternative.Check(alternatives[i].toObject(), value, where, depth + 1);
            if (alternative.FProblems.isEmpty()) ++holding;
            for (const QString& problem : alternative.FProblems)
                problems << QStringLiteral("oneOf[%1] %2").arg(i).arg(problem);
        }
        // With exactly one holding, the problems of the others are dropped, as they are expected
        // to fail.
        if (holding == 1) return;
        if (holding == 0) {
            Fail(where, QStringLiteral("matches none of oneOf"));
            FProblems << problems;
        } else {
            // Two alternatives that both accept the value give "matches 2 of oneOf, not one".
            Fail(where, QStringLiteral("matches %1 of oneOf, not one").arg(holding));
        }
    }

    void CheckType(const QJsonObject& schema, const QJsonValue& value, const QString& where)
    {
        const QJsonValue type = schema[QStringLiteral("type")];
        if (type.isUndefined()) return;
        QStringList allowed;
        // type may be one name or an array of names. toArray() is empty for a plain string, so
        // both forms end in the same list and one match is enough.
        if (type.isString()) allowed << type.toString();
        for (const QJsonValue& t : type.toArray()) allowed << t.toString();
        for (const QString& t : allowed)
            if (HasType(value, t)) return;
        Fail(where, QStringLiteral("is not of type ") + allowed.join(QLatin1Char('|')));
    }

    void CheckEnum(const QJsonObject& schema, const QJsonValue& value, const QString& where)
    {
        // Presence is tested first because an enum that is there but empty rejects every value,
        // while a missing one rejects none.
        if (!schema.contains(QStringLiteral("enum"))) return;
        for (const QJsonValue& allowed : schema[QStringLiteral("enum")].toArray())
            if (allowed == value) return;
        Fail(where, QStringLiteral("is none of the enumerated values"));
    }

    void CheckString(const QJsonObject& schema, const QString& text, const QString& where)
    {
        // Both limits are inclusive. The contains tests matter: a missing maxLength would read as
        // 0 and refuse any text that is not empty.
        if (schema.contains(QStringLiteral("minLength")) &&
            CharacterCount(text) < schema[QStringLiteral("minLength")].toInt())
            Fail(where, QStringLiteral("is shorter than minLength"));
        if (schema.contains(QStringLiteral("maxLength")) &&
            CharacterCount(text) > schema[QStringLiteral("maxLength")].toInt())
            Fail(where, QStringLiteral("is longer than maxLength"));
        if (!schema.contains(QStringLiteral("pattern"))) return;
        // Patterns are not anchored: they match anywhere unless they say ^ and $.
        const QRegularExpression pattern(schema[QStringLiteral("pattern")].toString());
        // A pattern that does not compile is the schema's problem and is named as such, rather
        // than blamed on the text.
        if (!pattern.isValid()) return Fail(where, QStringLiteral("invalid pattern ") + pattern.pattern());
        if (!pattern.match(text).hasMatch())
            Fail(where, QStringLiteral("\"") + text + QStringLiteral("\" does not match ") + pattern.pattern());
    }

    // The bounds belong to the range: with minimum 1 and maximum 10, both 1 and 10 pass and 10.5
    // fails.
    void CheckNumber(const QJsonObject& schema, double number, const QString& where)
    {
        if (schema.contains(QStringLiteral("minimum")) && number < schema[QStringLiteral("minimum")].toDouble())
            Fail(where, QStringLiteral("is below minimum"));
        if (schema.contains(QStringLiteral("maximum")) && number > schema[QStringLiteral("maximum")].toDouble())
            Fail(where, QStringLiteral("is above maximum"));
    }

    // Required names are checked apart from properties, so a name can be required without having a
    // schema of its own.
    void CheckObject(const QJsonObject& schema, const QJsonObject& object, const QString& where, int depth)
    {
        for (const QJsonValue& name : schema[QStringLiteral("required")].toArray())
            if (!object.contains(name.toString())) Fail(where, QStringLiteral("lacks required ") + name.toString());
        const QJsonObject properties = schema[QStringLiteral("properties")].toObject();
        const QJsonValue additional = schema[QStringLiteral("additionalProperties")];
        // A listed member goes by its own schema, even when additionalProperties is false. Other
        // members are refused on false, checked against an object, and accepted when the keyword
        // is absent or true.
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString at = where + QLatin1Char('/') + it.key();
            if (properties.contains(it.key()))
                Check(properties[it.key()].toObject(), it.value(), at, depth);
            else if (additional.isBool() && !additional.toBool())
                Fail(at, QStringLiteral("is not allowed"));
            else if (additional.isObject())
                Check(additional.toObject(), it.value(), at, depth);
        }
    }

    void CheckArray(const QJsonObject& schema, const QJsonArray& array, const QString& where, int depth)
    {
        // Without an items schema the elements are not looked at. With one, the same schema serves
        // each element, and the path takes its index, as in "/ports/0".
        if (!schema[QStringLiteral("items")].isObject()) return;
        const QJsonObject items = schema[QStringLiteral("items")].toObject();
        for (qsizetype i = 0; i < array.size(); ++i)
            Check(items, array[i], where + QLatin1Char('/') + QString::number(i), depth);
    }

    const QJsonObject& FRoot;
};

}  // namespace schema_detail

// The problems found, each led by the JSON pointer of the value concerned; empty when the
// value is valid.
inline QStringList SchemaProblems(const QJsonObject& schema, const QJsonValue& value)
{
    schema_detail::Checker checker(schema);
    checker.Check(schema, value, QString());
    return checker.FProblems;
}

}  // namespace zel::test
