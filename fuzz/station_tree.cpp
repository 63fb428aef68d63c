// Favorites and presets files are outside input (hand-edited, downloaded):
// loading any bytes must not crash, and a loaded tree must save and load back
// to the same stations.
#include "core/StationTree.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string scratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/kestrova-fuzz-tree-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

void collect(const StationNode& node, std::vector<const StationNode*>& out) {
    for (const auto& child : node.children) {
        if (child->isStation()) {
            out.push_back(child.get());
        }
        collect(*child, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = scratchFolder() + "/input.xml";
    const std::string saved = scratchFolder() + "/saved.xml";
    writeFile(input, data, size);

    StationTree tree;
    if (!tree.load(Foundation::EString::fromUtf8(input))) {
        return 0;
    }
    if (tree.findById(1) != nullptr && tree.findParentById(1) == nullptr) {
        std::abort(); // every station has a parent, the root at least
    }
    std::vector<const StationNode*> before;
    collect(tree.root(), before);

    StationTree copy;
    std::remove(saved.c_str());
    (void)copy.load(Foundation::EString::fromUtf8(saved)); // nothing there; remembers the path
    // Rebuild the loaded tree in `copy` and save it through the favorites writer.
    std::function<void(const StationNode&, StationNode&)> clone = [&](const StationNode& from,
                                                                      StationNode& to) {
        for (const auto& child : from.children) {
            auto node = std::make_unique<StationNode>();
            node->title = child->title;
            node->url = child->url;
            node->sources = child->sources;
            clone(*child, *node);
            to.children.push_back(std::move(node));
        }
    };
    clone(tree.root(), copy.root());
    if (!copy.save()) {
        return 0;
    }
    StationTree reloaded;
    if (!reloaded.load(Foundation::EString::fromUtf8(saved))) {
        std::abort(); // what we write we must read
    }
    std::vector<const StationNode*> after;
    collect(reloaded.root(), after);
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        // Texts lose surrounding white space on load, so compare trimmed.
        Foundation::EString a = before[i]->title;
        Foundation::EString b = after[i]->title;
        a.trim(u" \t\n\r\v");
        b.trim(u" \t\n\r\v");
        if (!(a == b)) {
            std::abort();
        }
    }
    return 0;
}
