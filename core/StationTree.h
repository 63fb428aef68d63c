#pragma once

#include "foundation/EString.h"

#include <cstdint>
#include <memory>
#include <vector>

// One entry of a station tree. A node with children is a group; a childless
// node titled "-" is a separator; every other node is a station.
struct StationNode {
    int id = 0;                    // stations are numbered 1, 2, 3 ... in load order; others 0
    Foundation::EString stationId; // the directory's identifier, empty for favorites
    // The public station directory's identifier ("stationuuid"), for its
    // click count; empty for stations from elsewhere. Never saved.
    Foundation::EString directoryUuid;
    Foundation::EString title;
    Foundation::EString url;
    Foundation::EStringList sources;
    std::vector<std::unique_ptr<StationNode>> children;

    StationNode() = default;
    ~StationNode();
    StationNode(const StationNode&) = delete;
    StationNode& operator=(const StationNode&) = delete;

    [[nodiscard]] bool isGroup() const { return !children.empty(); }
    [[nodiscard]] bool isSeparator() const { return children.empty() && title.equals(u"-"); }
    [[nodiscard]] bool isStation() const { return !isGroup() && !isSeparator(); }
};

// The favorites or the presets: one file's tree of groups, stations and
// separators. No lock: the owner serialises access (the user interface and
// the presets update hand the tree over through the core).
class StationTree {
public:
    StationTree();
    ~StationTree();
    StationTree(const StationTree&) = delete;
    StationTree& operator=(const StationTree&) = delete;

    // Loads a gzip-compressed or plain file; an empty path reloads the
    // remembered one. False, with an empty tree, for a missing, empty or
    // malformed file; a file cut short after complete tags loads what was read.
    [[nodiscard]] bool load(const Foundation::EString& path);
    // Writes the favorites format to the remembered path, replacing the file
    // only once the whole new file is written. After a failed load of a file
    // that holds something, false for as long as that file is still there:
    // the empty tree never replaces what the user had (the owner sets the
    // file aside, after which saving writes a new one).
    [[nodiscard]] bool save();

    bool addStation(std::unique_ptr<StationNode> node, StationNode* parent);
    [[nodiscard]] StationNode* findById(int id) const;
    [[nodiscard]] StationNode* findParentById(int id) const;
    [[nodiscard]] StationNode* findGroupByTitle(const Foundation::EString& title) const;
    void clear();

    [[nodiscard]] const StationNode& root() const { return root_; }
    [[nodiscard]] StationNode& root() { return root_; }
    [[nodiscard]] bool isModified() const { return modified; }
    // Changes with every load, addition and clearing, and is never the same
    // for two trees: a menu made from (tree, revision) is still current.
    [[nodiscard]] std::uint64_t revision() const { return revision_; }
    [[nodiscard]] const Foundation::EString& path() const { return path_; }

private:
    bool modified = false;
    bool unreadFile = false; // the last load failed on a file that held something
    int nextStationNumber = 1;
    std::uint64_t revision_;
    StationNode root_;
    Foundation::EString path_;
};
