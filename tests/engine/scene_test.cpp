/*
 * Exercises the engine's frame order, component lifecycle, object references, cloning, reparenting
 * and JSON template loading. Recorder components and a module push a line for each callback into
 * the shared g_log, and the lifecycle tests compare that log with an exact sequence. SceneTest
 * gives each test its own Engine, but g_log, Registry and Resources outlive a test, so the log is
 * cleared in SetUp and a changed asset root has to be put back. Tests often clear the log again
 * after building their objects, so that only the callbacks of the step under test remain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/assets.h"
#include "engine/engine.h"

namespace bd {
namespace {

// Shared by all recorders and hooks, so the order of entries shows how callbacks of different
// objects and modules interleave.
std::vector<std::string> g_log;

// Records every lifecycle callback as "name:Callback".
class Recorder : public Component {
 public:
  std::string label;  // defaults to the object's name
  // A template writes both references as object paths. For peer, the path leads to an object and
  // the reference resolves to the Recorder on it.
  Ref<Object> other;
  Ref<Recorder> peer;
  // Awake and OnEnable run inside AddComponent, before a caller can set label, so those two
  // entries fall back to the object's name.
  std::string Name() const { return label.empty() ? object()->name() : label; }
  void Awake() override { g_log.push_back(Name() + ":Awake"); }
  void OnEnable() override { g_log.push_back(Name() + ":OnEnable"); }
  void OnDisable() override { g_log.push_back(Name() + ":OnDisable"); }
  void Start() override { g_log.push_back(Name() + ":Start"); }
  void FixedUpdate() override { g_log.push_back(Name() + ":FixedUpdate"); }
  void Update() override { g_log.push_back(Name() + ":Update"); }
  void LateUpdate() override { g_log.push_back(Name() + ":LateUpdate"); }
  void OnDestroy() override { g_log.push_back(Name() + ":OnDestroy"); }
};

// Writes the per-frame module hooks into the same log as the components, so a test can pin where
// each hook falls between component callbacks.
class HookRecorder : public EngineModule {
 public:
  void FixedStep(float) override { g_log.push_back("module:FixedStep"); }
  void PointerEvents() override { g_log.push_back("module:PointerEvents"); }
  void Animate(float) override { g_log.push_back("module:Animate"); }
  void Render() override { g_log.push_back("module:Render"); }
  void EndFrame() override { g_log.push_back("module:EndFrame"); }
};

// The test framework builds a new fixture for each test, so every test starts with a new engine
// and scene.
struct SceneTest : ::testing::Test {
  void SetUp() override {
    g_log.clear();
    // The registered names are the keys a template may use: "type": "Recorder" picks the class,
    // and "label", "other" and "peer" fill its fields.
    Registry::Get()
        .Register<Recorder>("Recorder")
        .Field("label", &Recorder::label)
        .Field("other", &Recorder::other)
        .Field("peer", &Recorder::peer);
  }
  // Gives the object and the label the same text, so callbacks logged before label is set read the
  // same as later ones. With a parent, the new object becomes its child. The returned pointer
  // dangles once the object is freed.
  Recorder* Make(const std::string& label, Object* parent = nullptr) {
    Object* o = engine.scene().CreateObject(label, parent);
    auto* r = o->AddComponent<Recorder>();
    r->label = label;
    return r;
  }
  // Runs one rendered frame of 1/60 second. The second argument switches the Render step on.
  void Frame() { engine.Frame(1.0f / 60, true); }
  Engine engine;
};

TEST_F(SceneTest, FrameRunsItsStepsInOrder) {
  engine.Add(std::make_unique<HookRecorder>());
  engine.clock().SetFixedDeltaTime(1.0f / 60);  // exactly one fixed step per frame
  Make("a");
  // Drops a:Awake and a:OnEnable, which were logged while the component was being added.
  g_log.clear();
  Frame();
  // A new component starts in the behaviour step, so its first fixed update is in frame two.
  EXPECT_EQ(g_log, (std::vector<std::string>{"module:FixedStep", "module:PointerEvents", "a:Start",
                                             "a:Update", "module:Animate", "a:LateUpdate",
                                             "module:Render", "module:EndFrame"}));
  g_log.clear();
  // With rendering off, only module:Render disappears and the other steps keep their order. The
  // component has started by now, so a:FixedUpdate appears, ahead of the module's fixed step.
  engine.Frame(1.0f / 60, false);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:FixedUpdate", "module:FixedStep",
                                             "module:PointerEvents", "a:Update", "module:Animate",
                                             "a:LateUpdate", "module:EndFrame"}));
}

TEST_F(SceneTest, LifecycleCallbacksOnCreateActivateAndDestroy) {
  Recorder* a = Make("a");
  Make("b", a->object());
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:Awake", "a:OnEnable", "b:Awake", "b:OnEnable"}));
  g_log.clear();
  // Switching the parent off and on reaches the child too, parent first in both directions. Awake
  // is not repeated.
  a->object()->SetActive(false);
  a->object()->SetActive(true);
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"a:OnDisable", "b:OnDisable", "a:OnEnable", "b:OnEnable"}));
  g_log.clear();
  engine.scene().Destroy(a->object());
  EXPECT_TRUE(g_log.empty()) << "destruction is deferred to the end of the frame";
  Frame();
  // Start and Update ran first; children are destroyed before their parent.
  std::vector<std::string> tail(g_log.end() - 4, g_log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"b:OnDisable", "b:OnDestroy", "a:OnDisable", "a:OnDestroy"}));
}

TEST_F(SceneTest, RefEmptiesOnlyWhenTheTargetIsFreed) {
  Recorder* a = Make("a");
  // These references observe the object without keeping it alive: they stay set after Destroy and
  // read as null once the frame has freed the target.
  Ref<Object> obj(a->object());
  Ref<Recorder> comp(a);
  engine.scene().Destroy(a->object());
  EXPECT_TRUE(obj) << "still alive until the end of the frame";
  Frame();
  EXPECT_FALSE(obj);
  EXPECT_FALSE(comp);
  EXPECT_EQ(comp.get(), nullptr);
}

TEST_F(SceneTest, ComponentAddedDuringUpdateStartsNextFrame) {
  struct Spawner : Component {
    void Update() override {
      // The label is assigned after AddComponent returns, so the new Recorder logs its Awake and
      // OnEnable as "s" and everything later as "late".
      if (!done) object()->AddComponent<Recorder>()->label = "late";
      // Without this flag each Update would add another Recorder, and the second frame would log
      // extra callbacks.
      done = true;
    }
    // Set by the first Update, so one Recorder is spawned in total.
    bool done = false;
  };
  engine.scene().CreateObject("s")->AddComponent<Spawner>();
  Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"s:Awake", "s:OnEnable"}));
  g_log.clear();
  Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"late:Start", "late:Update", "late:LateUpdate"}));
}

TEST_F(SceneTest, DestroyedDuringUpdateIsSkippedAndDisabledNeverUpdates) {
  struct Killer : Component {
    Ref<Object> victim;
    void Update() override {
      // Frees the victim in the middle of the update pass. The reference then empties, so a later
      // Update skips the call.
      if (victim) victim->scene()->DestroyImmediate(victim.get());
    }
  };
  // The killer is created before its victim, so its Update comes first and the victim is gone
  // before its own turn.
  auto* killer = engine.scene().CreateObject("k")->AddComponent<Killer>();
  Recorder* v = Make("v");
  Recorder* off = Make("off");
  off->SetEnabled(false);
  killer->victim = Ref<Object>(v->object());
  // Creating "off" and disabling it has already logged "off:" lines, which would fail the prefix
  // check below.
  g_log.clear();
  Frame();
  for (auto& line : g_log) {
    EXPECT_NE(line, "v:Update");
    // rfind with position 0 can match only at the start of the line, so it returns 0 exactly when
    // the line begins with "off:".
    EXPECT_NE(line.rfind("off:", 0), 0u) << line;
  }
}

TEST_F(SceneTest, PendingStartsSurviveDestroysAndToggles) {
  // Starts run once each, in activation order, skipping components freed before their turn:
  // before the frame, or by an earlier Start in the same batch.
  struct Culler : Component {
    // Points at "late", which is queued behind the culler in the same batch of starts.
    Ref<Object> victim;
    void Start() override {
      g_log.push_back("culler:Start");
      if (victim) victim->scene()->DestroyImmediate(victim.get());
    }
  };
  Recorder* a = Make("a");
  auto* culler = engine.scene().CreateObject("culler")->AddComponent<Culler>();
  Recorder* b = Make("b");
  Recorder* gone = Make("gone");
  Recorder* late = Make("late");
  Make("c");
  // Toggling b while its start is pending must neither queue a second start nor move it to the
  // back: b:Start is still expected before c:Start, although b was re-enabled after c was made.
  b->SetEnabled(false);
  b->SetEnabled(true);
  culler->victim = Ref<Object>(late->object());
  // "gone" is freed before the frame begins, while "late" is freed during it by the culler's
  // Start. Neither may appear among the starts.
  engine.scene().DestroyImmediate(gone->object());
  (void)a;
  g_log.clear();
  Frame();
  // Keeps only the Start entries, since the frame also logs updates and the callbacks of the
  // destroyed object.
  std::vector<std::string> starts;
  for (auto& line : g_log)
    if (line.ends_with(":Start")) starts.push_back(line);
  EXPECT_EQ(starts, (std::vector<std::string>{"a:Start", "culler:Start", "b:Start", "c:Start"}));
}

TEST_F(SceneTest, ComponentLookupsMatchBaseAndDerivedTypesOnly) {
  // Lookups remember per component type whether it is a T; the answers must stay right for
  // every pair, asked in any order, on built and cloned components alike.
  struct Base : Component {};
  struct Derived : Base {};
  struct Other : Component {};
  Object* d = engine.scene().CreateObject("d");
  d->AddComponent<Derived>();
  Object* o = engine.scene().CreateObject("o");
  o->AddComponent<Other>();
  Object* copy = engine.scene().Instantiate(*d);
  // The second pass repeats every question once the answers have been remembered, so a wrong
  // remembered answer shows up even if the first lookup was right.
  for (int pass = 0; pass < 2; ++pass) {
    for (Object* x : {d, copy}) {
      EXPECT_NE(x->GetComponent<Base>(), nullptr);
      EXPECT_NE(x->GetComponent<Derived>(), nullptr);
      EXPECT_EQ(x->GetComponent<Other>(), nullptr);
      EXPECT_EQ(x->GetComponents<Component>().size(), 2u) << "the transform and the Derived";
    }
    EXPECT_EQ(o->GetComponent<Base>(), nullptr);
    EXPECT_NE(o->GetComponent<Other>(), nullptr);
    // Counts d and its clone, whose Derived is also a Base. The object holding Other must not be
    // counted.
    EXPECT_EQ(engine.scene().FindObjectsOfType<Base>().size(), 2u);
  }
}

TEST_F(SceneTest, FlickeredThenDestroyedBeforeItsStartNeverRuns) {
  Recorder* r = Make("r");
  r->SetEnabled(false);
  r->SetEnabled(true);  // pending for its start twice over, but listed once
  engine.scene().DestroyImmediate(r->object());
  // Clears the entries from set-up and destruction, so anything logged afterwards would come from
  // the frame touching the freed component.
  g_log.clear();
  Frame();
  EXPECT_TRUE(g_log.empty()) << ::testing::PrintToString(g_log);
}

TEST_F(SceneTest, CloneRemapsInternalReferencesAndKeepsExternalOnes) {
  Object* outside = engine.scene().CreateObject("outside");
  Recorder* root = Make("root");
  Recorder* kid = Make("kid", root->object());
  // Three kinds of link are set up: root down to its child, root to an object outside the tree,
  // and the child back up to root. The first and last must point into the copy after cloning,
  // while the outside one must stay as it is.
  root->peer = Ref<Recorder>(kid);
  root->other = Ref<Object>(outside);
  kid->other = Ref<Object>(root->object());

  Object* copy = engine.scene().Instantiate(*root->object());
  auto* croot = copy->GetComponent<Recorder>();
  // Find takes a path relative to the object it is called on, so this is the clone's own child.
  auto* ckid = copy->Find("kid")->GetComponent<Recorder>();
  ASSERT_NE(croot, root);
  EXPECT_EQ(croot->peer.get(), ckid);
  EXPECT_EQ(ckid->other.get(), copy);
  EXPECT_EQ(croot->other.get(), outside);
  EXPECT_EQ(croot->label, "root");
}

TEST_F(SceneTest, ReparentKeepsOrResetsWorldPlacement) {
  Object* p = engine.scene().CreateObject("p");
  p->transform().SetPosition({10, 0, 0});
  p->transform().SetLocalEulerAngles({0, 90, 0});
  Object* c = engine.scene().CreateObject("c");
  c->transform().SetPosition({0, 0, 5});

  // With true the world position is kept, so c stays at (0,0,5) although its parent sits at
  // (10,0,0) and is turned.
  c->SetParent(p, true);
  EXPECT_NEAR(glm::distance(c->transform().position(), Vec3(0, 0, 5)), 0, 1e-4);
  Object* d = engine.scene().CreateObject("d");
  d->transform().SetLocalPosition({0, 0, 1});
  // With false the local values are kept and the world position follows the parent: (0,0,1) turns
  // into (1,0,0), and adding (10,0,0) gives (11,0,0).
  d->SetParent(p, false);
  // Local (0,0,1) under a parent turned 90 degrees about y points along +x.
  EXPECT_NEAR(glm::distance(d->transform().position(), Vec3(11, 0, 0)), 0, 1e-4);
  EXPECT_EQ(engine.scene().Find("p/d"), d);
}

TEST_F(SceneTest, TemplateLoadsWithReferencesAndNestedOverrides) {
  std::string err;
  auto& res = Resources::Get();
  // Reference paths start at the template's root, not at the object holding the component: "." on
  // Hand means Root. "other" names an object listed further down, so it can resolve only after the
  // children exist. A single number for scale applies to all three axes.
  nlohmann::json j = nlohmann::json::parse(R"({
    "name": "Root", "tag": "Player", "layer": "Ignore Raycast",
    "components": [{"type": "Recorder", "label": "root", "other": "Arm/Hand"}],
    "children": [{"name": "Arm", "position": [1, 2, 3], "scale": 2,
                  "children": [{"name": "Hand", "active": false,
                                "components": [{"type": "Recorder", "peer": "."}]}]}]
  })");
  auto tree = res.Build(j, "inline.json", err);
  ASSERT_TRUE(tree) << err;
  EXPECT_EQ(tree->tag(), "Player");
  EXPECT_EQ(tree->layer(), 2);
  auto* rec = tree->GetComponent<Recorder>();
  EXPECT_EQ(rec->other.get(), tree->Find("Arm/Hand"));
  EXPECT_EQ(tree->Find("Arm/Hand")->GetComponent<Recorder>()->peer.get(), rec);
  EXPECT_TRUE(g_log.empty()) << "loading a prototype runs no callbacks";

  Object* live = engine.scene().Instantiate(*tree);
  EXPECT_EQ(live->GetComponent<Recorder>()->other.get(), live->Find("Arm/Hand"));
  EXPECT_EQ(live->Find("Arm")->transform().position(), Vec3(1, 2, 3)) << "clones keep placement";
  EXPECT_EQ(live->Find("Arm")->transform().localScale(), Vec3(2, 2, 2));
  EXPECT_FALSE(live->Find("Arm/Hand")->activeInHierarchy());
  // Hand is inactive in the clone, so its Recorder does not even wake. Only the root's callbacks
  // are logged.
  EXPECT_EQ(g_log, (std::vector<std::string>{"root:Awake", "root:OnEnable"}));
}

TEST_F(SceneTest, TemplatesAddEveryListedComponentAndCanSwitchOneOff) {
  std::string err;
  auto& res = Resources::Get();
  auto two = res.Build(nlohmann::json::parse(R"({"name": "Two", "components": [
      {"type": "Recorder", "label": "a"}, {"type": "Recorder", "label": "b", "enabled": false}]})"),
                       "two.json", err);
  ASSERT_TRUE(two) << err;
  // Components come back in the order the template lists them, which the index checks here and on
  // the clone rely on.
  auto recs = two->GetComponents<Recorder>();
  ASSERT_EQ(recs.size(), 2u) << "two entries of one type are two components";
  EXPECT_EQ(recs[0]->label, "a");
  EXPECT_EQ(recs[1]->label, "b");
  EXPECT_TRUE(recs[0]->enabled());
  EXPECT_FALSE(recs[1]->enabled());

  Object* live = engine.scene().Instantiate(*two);
  EXPECT_FALSE(live->GetComponents<Recorder>()[1]->enabled()) << "clones keep it switched off";
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:Awake", "a:OnEnable", "b:Awake"}))
      << "a switched-off component wakes but is not enabled";
}

TEST_F(SceneTest, BrokenTemplatesNameFileAndLocation) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // The expected text is matched exactly: the name passed to Build, the path to the offending
  // value, then the reason. 1e39 fits a double, so it parses, but it exceeds the largest float
  // (about 3.4e38) and is rejected when the position is read.
  const Case cases[] = {
      {R"({"name": "A", "colour": 1})", "bad.json: /colour: unknown key \"colour\""},
      {R"({"components": [{"type": "Nope"}]})",
       "bad.json: /components/0/type: unknown component type \"Nope\""},
      {R"({"components": [{"type": "Recorder", "speed": 1}]})",
       "bad.json: /components/0/speed: unknown field \"speed\" of Recorder"},
      {R"({"components": [{"type": "Recorder", "label": 5}]})",
       "bad.json: /components/0/label: expected a string, got a number"},
      {R"({"children": [{"position": [1, 2]}]})",
       "bad.json: /children/0/position: expected an array of 3 numbers, got an array"},
      {R"({"components": [{"type": "Recorder", "other": "Missing/Child"}]})",
       "bad.json: /components/0/other: no object at path \"Missing/Child\""},
      {R"({"layer": "NoSuchLayer"})", "bad.json: /layer: unknown layer \"NoSuchLayer\""},
      {R"({"children": [{"template": "no/such/template"}]})",
       "bad.json: /children/0/template: nested template \"no/such/template\" is missing"},
      {R"({"name": 5})", "bad.json: /name: expected a string"},
      {R"({"position": [1e39, 0, 0]})", "bad.json: /position/0: number out of range"},
      {R"({"scale": 1e300})", "bad.json: /scale: number out of range"},
  };
  for (const Case& c : cases) {
    std::string err;
    auto tree = Resources::Get().Build(nlohmann::json::parse(c.json), "bad.json", err);
    EXPECT_FALSE(tree) << c.json;
    EXPECT_EQ(err, c.expected) << c.json;
  }
}

// Files that used to abort, hang or escape the asset folder: each is one line, and loading goes on.
TEST_F(SceneTest, HostileTemplateFilesFailWithOneLine) {
  // The asset root is shared by the whole process. It is saved here and restored on the last line,
  // and the checks between use EXPECT rather than ASSERT because a failed ASSERT would return
  // before the restore.
  const std::string oldRoot = Resources::Get().root();
  const std::string dir = ::testing::TempDir() + "/hostile_assets";
  // Makes a directory whose own name ends in .json, so loading "levels/folder" finds a folder
  // where a file is expected.
  std::filesystem::create_directories(dir + "/levels/folder.json");
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
  };
  write("self.json", R"({"children": [{"template": "self"}]})");
  // ping and pong include each other, so the loop has to be noticed across two files, not just
  // within one.
  write("ping.json", R"({"template": "pong"})");
  write("pong.json", R"({"children": [{"template": "ping"}]})");
  // 1e400 is too large even for a double, so the JSON parser rejects it before any template code
  // sees a value.
  write("huge.json", R"({"position": [1e400, 0, 0]})");
  std::string deep;
  // Each round opens an object and an array, giving 32,000 nested containers around the innermost
  // object. The second loop closes them in matching order, so the text is valid JSON and fails for
  // its depth alone.
  for (int i = 0; i < 16000; ++i) deep += R"({"children": [)";
  deep += "{}";
  for (int i = 0; i < 16000; ++i) deep += "]}";
  write("deep.json", deep);
  write("ok.json", R"({"name": "Fine"})");
  Resources::Get().SetRoot(dir);
  struct Case {
    const char* name;
    const char* contains;
  };
  const Case cases[] = {
      {"self", "includes itself"},
      {"ping", "includes itself"},
      {"huge", "number overflow"},
      {"deep", "nested more than"},
      {"levels/folder", "is a folder, not a file"},
      {"../outside", "refused"},
      {"/etc/passwd", "refused"},
      {"missing", "No such file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resources::Get().Load(c.name), nullptr) << c.name;
    // Only a fragment is matched here, as the full message can include the folder path, which
    // differs between machines.
    EXPECT_NE(Resources::Get().lastError().find(c.contains), std::string::npos)
        << c.name << ": " << Resources::Get().lastError();
  }
  // The explicit length keeps the null byte inside the name. A plain C string, as used in the
  // table, would end at "ok" and name the valid file.
  EXPECT_EQ(Resources::Get().Load(std::string("ok\0x", 4)), nullptr);
  // A good file still loads after all the failures, so a failed load leaves nothing behind that
  // blocks the next one.
  EXPECT_NE(Resources::Get().Load("ok"), nullptr);
  Resources::Get().SetRoot(oldRoot);
}

}  // namespace
}  // namespace bd
