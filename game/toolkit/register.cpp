// Template registration of the toolkit's components.
#include "engine/assets/fields.h"
#include "game/toolkit/showcase.h"
#include "game/toolkit/toolkit.h"

namespace bd {

// A pool record in a template: {"tag": "tapEffect", "template": "Effects/Tap", "size": 5}.
template <>
struct FieldCodec<PoolMananger::Pool> {
  // Fills `v` key by key. A key that is left out keeps the value `v` came with: in a new Pool an
  // empty tag, no template and size 0.
  static void Read(const nlohmann::json& j, PoolMananger::Pool& v, LoadContext& ctx) {
    // Checked first because items() also walks an array, with its indices as keys, which would
    // report an unknown field instead of the wrong type.
    if (!j.is_object()) {
      ctx.Error("expected a pool {\"tag\", \"template\", \"size\"}, got " + fields::TypeName(j));
      return;
    }
    for (const auto& [key, value] : j.items()) {
      // Lives for one pass of the loop, so it covers this key's codec as well as the unknown-field
      // error.
      LoadScope scope(ctx, key);
      if (key == "tag")
        FieldCodec<std::string>::Read(value, v.tag, ctx);
      else if (key == "template")
        FieldCodec<Ref<Object>>::Read(value, v.template_, ctx);
      else if (key == "size")
        FieldCodec<int>::Read(value, v.size, ctx);
      else
        ctx.Error("unknown pool field; a pool has \"tag\", \"template\" and \"size\"");
      // Stops at the first key that fails; fields read before it stay in `v`.
      if (ctx.failed()) return;
    }
  }
  // Writes the same three keys that Read accepts, defaults included. A new field has to be added
  // to both, or Read rejects it as unknown.
  static void Write(const PoolMananger::Pool& v, nlohmann::json& j) {
    nlohmann::json t;
    FieldCodec<Ref<Object>>::Write(v.template_, t);
    j = {{"tag", v.tag}, {"template", t}, {"size", v.size}};
  }
  // Only the template refers to an object; tag and size are plain values and stay as they are.
  static void Remap(PoolMananger::Pool& v, const RefRemap& m) {
    FieldCodec<Ref<Object>>::Remap(v.template_, m);
  }
};
// Belongs with Remap above: a Pool counts as holding references because of template_. Keep the two
// in step when its fields change.
template <>
struct HasRefs<PoolMananger::Pool> : std::true_type {};

}  // namespace bd

// The names are strings kept apart from the C++ identifiers, so renaming a member does not change
// its template name, while changing a string breaks the templates that use it.
void RegisterToolkit() {
  bd::Registry& r = bd::Registry::Get();
  r.Register<TimerCallback>("TimerCallback");
  // poolDictionary is not a field, as Awake builds it from `pools`.
  r.Register<PoolMananger>("PoolMananger")
      .Field("parent", &PoolMananger::parent)
      .Field("pools", &PoolMananger::pools);
  r.Register<MoveObject>("MoveObject").Field("targetPos", &MoveObject::targetPos);
  // Neither event receiver has fields: its slots hold functions, which code registers at run time.
  r.Register<AnimatorEvent>("AnimatorEvent");
  r.Register<GirlAnimatorEvent>("GirlAnimatorEvent");
  r.Register<Level3GirlFace>("Level3GirlFace")
      .Field("skinnedMeshRenderer", &Level3GirlFace::skinnedMeshRenderer)
      .Field("count", &Level3GirlFace::count);
  // _animator is left out because Awake looks it up on the same object.
  r.Register<IKBehaviourScript>("IKBehaviourScript")
      .Field("HandPointR", &IKBehaviourScript::HandPointR)
      .Field("HandPointL", &IKBehaviourScript::HandPointL)
      .Field("isIK", &IKBehaviourScript::isIK);
  // followOffset may come from the template or be measured in the scene by GetFollowOffset.
  r.Register<CameraFollowDriver>("CameraFollowDriver")
      .Field("followMode", &CameraFollowDriver::followMode)
      .Field("cameraTrans", &CameraFollowDriver::cameraTrans)
      .Field("followTarget", &CameraFollowDriver::followTarget)
      .Field("followOffset", &CameraFollowDriver::followOffset)
      .Field("followSpeed", &CameraFollowDriver::followSpeed);
  // Has no fields, since listeners are added by code, as ToolkitTriggerShowcase::Start does.
  r.Register<TriggerEventArea>("TriggerEventArea");

  // The counters of launched and landed items are left out, so they begin at 0.
  r.Register<ToolkitMoverShowcase>("ToolkitMoverShowcase")
      .Field("items", &ToolkitMoverShowcase::items)
      .Field("stack", &ToolkitMoverShowcase::stack)
      .Field("decoy", &ToolkitMoverShowcase::decoy)
      .Field("decoyMarker", &ToolkitMoverShowcase::decoyMarker)
      .Field("label", &ToolkitMoverShowcase::label)
      .Field("interval", &ToolkitMoverShowcase::interval)
      .Field("height", &ToolkitMoverShowcase::height)
      .Field("duration", &ToolkitMoverShowcase::duration)
      .Field("itemHeight", &ToolkitMoverShowcase::itemHeight)
      .Field("redirectIndex", &ToolkitMoverShowcase::redirectIndex)
      .Field("redirectAfter", &ToolkitMoverShowcase::redirectAfter);
  r.Register<ToolkitTriggerShowcase>("ToolkitTriggerShowcase")
      .Field("area", &ToolkitTriggerShowcase::area)
      .Field("bodies", &ToolkitTriggerShowcase::bodies)
      .Field("label", &ToolkitTriggerShowcase::label)
      .Field("pulse", &ToolkitTriggerShowcase::pulse)
      .Field("interval", &ToolkitTriggerShowcase::interval);
  r.Register<ToolkitFollowShowcase>("ToolkitFollowShowcase")
      .Field("runner", &ToolkitFollowShowcase::runner)
      .Field("points", &ToolkitFollowShowcase::points)
      .Field("lapTime", &ToolkitFollowShowcase::lapTime)
      .Field("gull", &ToolkitFollowShowcase::gull)
      .Field("camera", &ToolkitFollowShowcase::camera)
      .Field("gullGap", &ToolkitFollowShowcase::gullGap)
      .Field("cameraGap", &ToolkitFollowShowcase::cameraGap);
  // next_ is left out, so the cycle begins with the first expression.
  r.Register<ToolkitFaceShowcase>("ToolkitFaceShowcase")
      .Field("face", &ToolkitFaceShowcase::face)
      .Field("label", &ToolkitFaceShowcase::label)
      .Field("period", &ToolkitFaceShowcase::period)
      .Field("duration", &ToolkitFaceShowcase::duration);
}
