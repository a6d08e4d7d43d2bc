/*
 * Reads a "DANCE" action tree file into items keyed by action id, and loads the skeleton named by
 * the root figure. Read stores only the include name; a caller links the included tree through
 * SetIncluded, and FindItem then walks that chain. Item actions are released to the global factory
 * only when the item alone holds them. TakeHeldActions hands out the rest first, and the skeleton
 * is given back to the skeleton manager in the destructor.
 */
#include "Entity/Geometry/ActionTreeNode.h"

#include <iterator>
#include <set>
#include <utility>

#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/TiXmlDocument.h"
#include "Core/XmlElements.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"

namespace Zel {

ActionTreeNode::~ActionTreeNode() {
    // Actions that others still hold are left as they are.
    for (auto& [id, item] : items_) ReleaseItemAction(item);
    if (skeleton_) {
        if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
            skeletons->ReleaseShared(skeleton_);
    }
}

bool ActionTreeNode::ReleaseItemAction(Item& item) {
    // Without the factory (at shutdown it goes before this manager) the pooled actions are gone
    // with it and must not be touched.
    Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
    if (!factory || !item.action || item.action->GetRefCount() != 1)
        return false;
    factory->Release(item.action);
    // The item forgets the action, so a later call cannot release it a second time.
    item.action = nullptr;
    return true;
}

void ActionTreeNode::TakeHeldActions(std::vector<Action*>& out) {
    for (auto& [id, item] : items_) {
        if (item.action && item.action->GetRefCount() != 1)
            out.push_back(std::exchange(item.action, nullptr));
    }
}

const XmlNode* ActionTreeNode::OpenDance(TiXmlDocument& document, const std::string& path) {
    if (!document.LoadFile(path.c_str())) {
        LogTyped(LOG_ENGINE_INIT, "打开动作库文件失败! %s", path.c_str());
        return nullptr;
    }
    const XmlNode* root = document.first_node();
    // The name is compared through its size, as a view, rather than as a terminated string.
    if (!root || std::string_view(root->name(), root->name_size()) != "DANCE") {
        LogTyped(LOG_ENGINE_INIT, "动作库缺少DANCE标记! %s", path.c_str());
        return nullptr;
    }
    return root;
}

bool ActionTreeNode::Read(const std::string& path) {
    // The file name is kept even when the read fails.
    fileName_ = path;
    TiXmlDocument document;
    const XmlNode* root = OpenDance(document, path);
    if (!root)
        return false;
    if (const char* figure =
            XmlAttributeValue(XmlChildElementByName(root, "FigNode"), "RootFigFileName")) {
        rootFigFileName_ = figure;
        // rfind at position 0 is a prefix test: "new_a" sets the flag, while "a_new_b" does not.
        newFigure_ = rootFigFileName_.rfind("new_", 0) == 0;
        if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
            skeleton_ = skeletons->GetOrLoad(rootFigFileName_);
        if (skeleton_)
            splitBones_ = skeleton_->FindSplitBones();
    }
    if (const char* include =
            XmlAttributeValue(XmlChildElementByName(root, "IncludeAction"), "ActionFileName"))
        includeName_ = include;
    for (const XmlNode* node = XmlChildElementByName(root, "ActionNode"); node;
         node = XmlNextElementByName(node, "ActionNode")) {
        for (const XmlNode* element = XmlChildElementByName(node, "Item"); element;
             element = XmlNextElementByName(element, "Item")) {
            const char* id = XmlAttributeValue(element, "id");
            const char* file = XmlAttributeValue(element, "file");
            if (!id || !file) {
                LogTyped(LOG_ENGINE_INIT, "动作库缺少ID或FILE标记!");
                continue;
            }
            Item item;
            item.file = file;
            // The first item of an id wins; later ones with the same id are only logged.
            if (!items_.try_emplace(id, std::move(item)).second)
                LogTyped(LOG_ENGINE_INIT, "发现重名动作! %s", id);
        }
    }
    return true;
}

ActionTreeNode::Item* ActionTreeNode::FindOwnItem(std::string_view id) {
    const auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

ActionTreeNode::Item* ActionTreeNode::FindItem(std::string_view id) {
    std::set<const ActionTreeNode*> visited;
    // The visited set ends include cycles: if A includes B and B includes A, A and B are each
    // searched once before the walk stops.
    for (ActionTreeNode* tree = this; tree && visited.insert(tree).second; tree = tree->included_) {
        if (Item* item = tree->FindOwnItem(id))
            return item;
    }
    // Copied into a string because a string_view need not be terminated for %s.
    const std::string text(id);
    LogTyped(LOG_ENGINE_INIT, "没有此动作的记录! %s", text.c_str());
    return nullptr;
}

ActionTreeNode::Item* ActionTreeNode::GetItemAt(std::uint32_t n) {
    if (n >= items_.size())
        return nullptr;
    // std::next walks from the start, so items come in id order at a cost that grows with n.
    return &std::next(items_.begin(), n)->second;
}

const std::string* ActionTreeNode::GetItemIdAt(std::uint32_t n) const {
    if (n >= items_.size())
        return nullptr;
    return &std::next(items_.begin(), n)->first;
}

}  // namespace Zel
