#pragma once

#include "foundation/EString.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

class EConfig;

// The type of a stored value. The codes are part of the file's meaning: an
// entry whose type name in the file was not recognised keeps TypeUnknown, no
// typed getter reads it, and it is written back as "string".
enum EConfigType : std::int32_t {
    TypeUnknown = 0,
    TypeInt = 1,
    TypeBool = 2,
    TypeColor = 3,
    TypePoint = 4,
    TypeString = 5,
};

struct EPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const EPoint&, const EPoint&) = default;
};

// One stored value: every value is kept as text and converted on each typed
// access.
struct EConfigEntry {
    EConfigType type = TypeUnknown;
    EString value;
    friend bool operator==(const EConfigEntry& a, const EConfigEntry& b) {
        return a.type == b.type && a.value == b.value;
    }
};

// Implemented by objects that own settings and register with a store. An
// object overrides the operations it needs; the others do nothing. Both run
// on the thread that calls the store's load, save, readAll or writeAll.
class EConfigurable {
public:
    // Take this object's settings from the store (after a load, or when the
    // user applied changes).
    virtual void readConfig(EConfig& /*config*/) {}
    // Put this object's current settings into the store (before a save).
    virtual void writeConfig(EConfig& /*config*/) {}
    virtual ~EConfigurable() = default;

protected:
    EConfigurable() = default;
    EConfigurable(const EConfigurable&) = default;
    EConfigurable& operator=(const EConfigurable&) = default;
};

// The typed settings store: a flat table of values under slash-separated keys
// ("General/AlwaysOnTop"), kept in an XML file in which every key component is
// an element. Keys order by plain comparison of their 16-bit units.
//
// A store has no lock: its users must not use one store from two threads at
// the same time.
class EConfig {
public:
    // Groups below the root that a file may nest: keys have at most this many
    // components plus one.
    static constexpr std::size_t kMaxGroupDepth = 15;

    EConfig();
    // A copy holds the source's entries and root texts but no configurables:
    // they registered with the source and would not expect calls from a copy.
    EConfig(const EConfig& other);
    // Replaces the entries and the root texts; the configurables stay (the
    // preferences dialog edits a copy and assigns it back this way).
    EConfig& operator=(const EConfig& other);
    ~EConfig() = default;

    // The entry's text if the key exists with exactly that type, else the
    // empty text: a missing key and a type mismatch look the same.
    [[nodiscard]] EString getValue(const EString& key, EConfigType type) const;
    // Creates the entry or replaces both its type and its text.
    void setValue(const EString& key, EConfigType type, const EString& value);

    // Typed access. A getter reads the entry of its own type only and yields
    // zero, false, black or (0,0) otherwise; a setter stores its own type, so
    // it also changes the type of an existing entry.
    [[nodiscard]] std::int32_t getInt(const EString& key) const;
    [[nodiscard]] bool getBool(const EString& key) const;
    [[nodiscard]] EString getString(const EString& key) const;
    // 0x00BBGGRR: red in the lowest byte. Read from "#rrggbb" (the '#' and
    // surrounding white space optional); a character that is not a
    // hexadecimal digit counts as 0, and so does a missing one ("#fff" is
    // 0x00f0ff).
    [[nodiscard]] std::uint32_t getColor(const EString& key) const;
    [[nodiscard]] EPoint getPoint(const EString& key) const;
    void setInt(const EString& key, std::int32_t value);
    void setBool(const EString& key, bool value);
    void setString(const EString& key, const EString& value);
    void setColor(const EString& key, std::uint32_t color);
    void setPoint(const EString& key, EPoint value);

    [[nodiscard]] bool contains(const EString& key) const { return entries_.count(key) != 0; }
    // Every entry in key order, for code that lists keys (history, preferences).
    [[nodiscard]] const std::map<EString, EConfigEntry>& entries() const { return entries_; }

    // The registered objects are not owned; one registered twice is called
    // twice. An object must remove itself before it is destroyed.
    void addConfigurable(EConfigurable* configurable);
    // Removes the first occurrence only; no effect when absent.
    void removeConfigurable(EConfigurable* configurable);
    void readAll();
    void writeAll();

    // The root element of the file: its name and its target and version
    // attributes ("Settings", "Tessel EConfig", "1.0" after construction).
    void setRootName(const EString& name) { rootName_ = name; }
    void setTarget(const EString& target) { target_ = target; }
    void setVersion(const EString& version) { version_ = version; }
    [[nodiscard]] const EString& rootName() const { return rootName_; }
    [[nodiscard]] const EString& target() const { return target_; }
    [[nodiscard]] const EString& version() const { return version_; }

    // Overlays the file on the table, takes the root texts from it and then
    // calls readAll; of a key that occurs twice the later occurrence wins. A
    // missing, unreadable or malformed file, or one nesting groups deeper
    // than kMaxGroupDepth, changes nothing, calls no configurable and returns
    // false. The path is UTF-8 on this platform.
    bool load(const EString& path);
    // load's work on a document already in memory.
    bool loadFromMemory(std::string_view bytes);

    // writeAll, then writes the whole table to the file, replacing it
    // atomically with owner-only permissions (the table can hold proxy
    // credentials). False when the file could not be written; the old file is
    // then left as it was. A key of more than kMaxGroupDepth + 1 components
    // (or none) is left out, as load would refuse the whole file for it; the
    // root's target and version are escaped like values.
    [[nodiscard]] bool save(const EString& path, const EString& encoding = u"UTF-8",
                            const EString& xmlVersion = u"1.0");
    // The bytes save writes, without calling writeAll.
    [[nodiscard]] std::string toXml(const EString& encoding = u"UTF-8",
                                    const EString& xmlVersion = u"1.0") const;

    // The name a type is written with in the file.
    [[nodiscard]] static const char16_t* typeName(EConfigType type);

private:
    std::map<EString, EConfigType> typeNames_; // names read from files
    std::map<EString, EConfigEntry> entries_;
    std::vector<EConfigurable*> configurables_; // registration order, not owned
    EString rootName_ = u"Settings";
    EString target_ = u"Tessel EConfig";
    EString version_ = u"1.0";
};

} // namespace Foundation
