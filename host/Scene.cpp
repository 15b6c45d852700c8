#include "host/Scene.h"

#include "host/Hold.h"

#include <algorithm>
#include <cstring>

Scene::Scene()
    : interface_(std::make_unique<Interface>(*this)), impInterface_(std::make_unique<ImpInterface>(*this)),
      expInterface_(std::make_unique<ExpInterface>(*this)) {
    // The root stays out of nodes_, so Owns is false for it and DeleteNode and Select ignore it.
    root_ = new INode(this);
    root_->SetName("Scene Root");
}

Scene::~Scene() {
    if (&ActiveScene() == this)
        SetActiveScene(nullptr);
    impInterface_.reset();
    selection_.clear();
    // Children first, so no node outlives its parent's bookkeeping.
    std::vector<INode*> nodes;
    nodes.swap(nodes_);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        delete *it;
    delete root_;
    root_ = nullptr;
    mtlLib_.DeleteAll();
}

INode* Scene::CreateDetachedNode() {
    auto* n = new INode(this);
    nodes_.push_back(n);
    return n;
}

INode* Scene::CreateNode(Object* obj, const char* name) {
    INode* n = CreateDetachedNode();
    n->parent_ = root_;
    root_->children_.push_back(n);
    if (obj)
        n->SetObjectRef(obj);
    if (name)
        n->SetName(name);
    return n;
}

bool Scene::Owns(const INode* node) const {
    return node && std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

void Scene::Unlink(INode* node) {
    if (node->parent_) {
        auto& sib = node->parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), node), sib.end());
        node->parent_ = nullptr;
    }
}

void Scene::DeleteNode(INode* node) {
    if (!Owns(node))
        return;
    // Children move to the node's parent (or the root), keeping their world
    // transforms.
    INode* newParent = node->parent_ ? node->parent_ : root_;
    // A copy, because re-parenting changes children_ during the loop.
    std::vector<INode*> kids = node->children_;
    for (INode* c : kids)
        newParent->AttachChild(c, 1);
    Unlink(node);
    Deselect(node);
    for (AnimationClip& clip : clips_)
        std::erase_if(clip.tracks, [node](const AnimationClip::Track& t) { return t.node == node; });
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
    delete node;
}

namespace {
// The nodes under `root`, depth-first, children in order, with an explicit
// stack (hierarchies read from files can be very deep), until f returns
// true; the node it stopped at, or null.
template <class F>
INode* FirstDepthFirst(INode* root, F&& f) {
    std::vector<INode*> stack;
    for (int i = root->NumberOfChildren() - 1; i >= 0; --i)
        stack.push_back(root->GetChildNode(i));
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        if (f(n))
            return n;
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
    }
    return nullptr;
}
} // namespace

std::vector<INode*> Scene::AllNodes() {
    std::vector<INode*> out;
    FirstDepthFirst(root_, [&](INode* n) {
        out.push_back(n);
        return false;
    });
    return out;
}

INode* Scene::FindNode(const char* name) {
    if (!name)
        return nullptr;
    // The first in AllNodes' order, without listing every node or copying
    // every name (the skin import looks each of its bones up by name).
    return FirstDepthFirst(root_, [name](INode* n) { return std::strcmp(n->GetName(), name) == 0; });
}

INode* Scene::Selected(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= selection_.size())
        return nullptr;
    return selection_[static_cast<std::size_t>(i)];
}

bool Scene::IsSelected(const INode* node) const {
    return std::find(selection_.begin(), selection_.end(), node) != selection_.end();
}

// Clearing comes before the checks, so a null node with clearOthers just empties the selection.
// Without clearOthers, a node already selected keeps its place.
void Scene::Select(INode* node, bool clearOthers) {
    if (clearOthers)
        selection_.clear();
    if (node && Owns(node) && !IsSelected(node))
        selection_.push_back(node);
}

void Scene::Deselect(INode* node) {
    selection_.erase(std::remove(selection_.begin(), selection_.end(), node), selection_.end());
}

void Scene::Reset() {
    // Pointers to the old import interface die here; the other two interfaces and the root node
    // stay the same objects.
    impInterface_ = std::make_unique<ImpInterface>(*this);
    selection_.clear();
    clips_.clear();
    std::vector<INode*> nodes;
    nodes.swap(nodes_);
    root_->children_.clear();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        delete *it;
    root_->DeleteAllRefsFromMe();
    root_->ReplaceReference(0, NewDefaultMatrix3Controller());
    mtlLib_.DeleteAll();
    time_ = 0;
    animRange_ = Interval(0, 100 * kTicksPerFrame);
    filePath_.clear();
    theHold.Clear();
}

// ---- the active scene ----

namespace {
// Per thread: each thread that runs plug-ins works on a scene of its own.
Scene*& ActivePtr() {
    static thread_local Scene* active = nullptr;
    return active;
}
Scene& DefaultScene() {
    static Scene* scene = new Scene(); // lives for the whole process
    return *scene;
}
} // namespace

// Threads with no scene of their own share the one default scene, which is built on first use.
Scene& ActiveScene() {
    Scene* s = ActivePtr();
    return s ? *s : DefaultScene();
}

void SetActiveScene(Scene* scene) { ActivePtr() = scene; }

// Saves the raw pointer, null included, so going back to the default scene needs no special case.
// Nested guards must end in reverse order, on the thread that made them.
ScopedActiveScene::ScopedActiveScene(Scene& scene) : previous_(ActivePtr()) { SetActiveScene(&scene); }
ScopedActiveScene::~ScopedActiveScene() { SetActiveScene(previous_); }

Interface* GetCOREInterface() { return &ActiveScene().GetInterface(); }
