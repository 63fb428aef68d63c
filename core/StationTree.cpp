#include "core/StationTree.h"

#include "foundation/AtomicFile.h"
#include "foundation/EByteBuffer.h"
#include "foundation/XmlTree.h"

#include <atomic>
#include <filesystem>
#include <string_view>

using Foundation::EString;
using Foundation::XmlElement;

namespace {

// Deeper directories than this are not station lists; refusing them keeps the
// recursive walks below shallow whatever a file holds.
constexpr std::size_t kMaxTreeDepth = 64;

EString attributeText(const XmlElement& element, std::string_view name) {
    const std::string* value = element.attribute(name);
    return value != nullptr ? EString::fromUtf8(*value) : EString();
}

void readChildren(const XmlElement& element, StationNode& parent, int& nextNumber) {
    for (const auto& child : element.children()) {
        const std::string& name = child->name();
        if (name == "Group") {
            auto group = std::make_unique<StationNode>();
            group->title = attributeText(*child, "title");
            readChildren(*child, *group, nextNumber);
            parent.children.push_back(std::move(group));
        } else if (name == "Station") {
            auto station = std::make_unique<StationNode>();
            station->id = nextNumber++;
            station->stationId = attributeText(*child, "id");
            station->title = attributeText(*child, "title");
            station->url = attributeText(*child, "url");
            station->directoryUuid = attributeText(*child, "stationuuid");
            // Any child with text is a source, whatever its name ("Mirror" too).
            for (const auto& source : child->children()) {
                if (source->hasContents()) {
                    station->sources.push_back(EString::fromUtf8(source->contents()));
                }
            }
            parent.children.push_back(std::move(station));
        } else if (name == "Separator") {
            auto separator = std::make_unique<StationNode>();
            separator->title = u"-";
            parent.children.push_back(std::move(separator));
        }
    }
}

std::string escaped(const EString& text) {
    return Foundation::escapeXmlText(text).utf8();
}

void writeChildren(const StationNode& node, XmlElement& element) {
    for (const auto& child : node.children) {
        if (child->isGroup()) {
            XmlElement& group = element.appendChild("Group");
            group.setAttribute("title", escaped(child->title));
            writeChildren(*child, group);
        } else if (child->isSeparator()) {
            element.appendChild("Separator");
        } else {
            XmlElement& station = element.appendChild("Station");
            station.setAttribute("title", escaped(child->title));
            station.setAttribute("url", escaped(child->url));
            for (const EString& source : child->sources) {
                station.appendChild("Source").setContents(escaped(source));
            }
        }
    }
}

// A file whose loss would cost the user something.
bool holdsBytes(const EString& path) {
    std::error_code error;
    const std::filesystem::path file(path.utf8());
    return std::filesystem::is_regular_file(file, error) &&
           std::filesystem::file_size(file, error) > 0 && !error;
}

StationNode* findByIdIn(const StationNode& node, int id, const StationNode** parent) {
    for (const auto& child : node.children) {
        if (child->id == id) {
            if (parent != nullptr) {
                *parent = &node;
            }
            return child.get();
        }
        if (StationNode* found = findByIdIn(*child, id, parent)) {
            return found;
        }
    }
    return nullptr;
}

StationNode* findGroupIn(const StationNode& node, const EString& title) {
    for (const auto& child : node.children) {
        if (child->isGroup() && child->title == title) {
            return child.get();
        }
        if (StationNode* found = findGroupIn(*child, title)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// Iterative, so that no tree depth can exhaust the stack on the way out.
StationNode::~StationNode() {
    std::vector<std::unique_ptr<StationNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<StationNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children) {
            pending.push_back(std::move(child));
        }
        node->children.clear();
    }
}

namespace {

std::uint64_t nextRevision() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

StationTree::StationTree() : revision_(nextRevision()) {}
StationTree::~StationTree() = default;

bool StationTree::load(const EString& path) {
    if (!path.isEmpty()) {
        path_ = path;
    }
    modified = false;
    nextStationNumber = 1;
    clear();

    unreadFile = false;
    Foundation::EByteBuffer bytes;
    std::unique_ptr<XmlElement> document;
    if (bytes.loadFile(path_) && bytes.getSize() > 0) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.getData()),
                                    bytes.getSize());
        document = Foundation::parseXmlStream(text, kMaxTreeDepth);
    }
    if (document == nullptr) {
        unreadFile = holdsBytes(path_);
        return false;
    }
    readChildren(*document, root_, nextStationNumber);
    revision_ = nextRevision();
    return true;
}

bool StationTree::save() {
    if (unreadFile) {
        if (holdsBytes(path_)) {
            return false;
        }
        unreadFile = false;
    }
    XmlElement document("Kestrova");
    document.setAttribute("version", "Kestrova Radio Favorites");
    writeChildren(root_, document);
    const std::string bytes = Foundation::writeXmlDocument(Foundation::XmlDeclaration{}, document);
    if (!Foundation::writeFileAtomically(path_, bytes, Foundation::kFileModeShared)) {
        return false;
    }
    modified = false;
    return true;
}

bool StationTree::addStation(std::unique_ptr<StationNode> node, StationNode* parent) {
    if (node == nullptr) {
        return false;
    }
    node->id = nextStationNumber++;
    (parent != nullptr ? *parent : root_).children.push_back(std::move(node));
    modified = true;
    revision_ = nextRevision();
    return true;
}

StationNode* StationTree::findById(int id) const {
    return findByIdIn(root_, id, nullptr);
}

StationNode* StationTree::findParentById(int id) const {
    const StationNode* parent = nullptr;
    if (findByIdIn(root_, id, &parent) == nullptr) {
        return nullptr;
    }
    return const_cast<StationNode*>(parent);
}

StationNode* StationTree::findGroupByTitle(const EString& title) const {
    return findGroupIn(root_, title);
}

void StationTree::clear() {
    root_.children.clear();
    revision_ = nextRevision();
}
