#include "engine/install.h"

#include "engine/anim/anim.h"
#include "engine/physics/physics.h"
#include "engine/timer/timer.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

namespace bd {

void WireAnimatedBlendShapes() {
  // Clips key face blend shapes by name on the mesh renderer of the bone they name; the index
  // is found once, and writes of the weights already there leave the (shared) mesh alone.
  BlendShapeAccess& access = AnimatedBlendShapes();
  access.find = [](Object& o, const std::string& shape) {
    auto* r = o.GetComponent<MeshRenderer>();
    return r && r->sharedMesh ? r->sharedMesh->BlendShapeIndex(shape) : -1;
  };
  access.get = [](Object& o, int shape) {
    auto* r = o.GetComponent<MeshRenderer>();
    return r ? r->GetBlendShapeWeight(shape) : 0.0f;
  };
  access.set = [](Object& o, const int* shapes, const float* weights, size_t count) {
    if (auto* r = o.GetComponent<MeshRenderer>()) r->SetBlendShapeWeights(shapes, weights, count);
  };
}

RenderModule* InstallEngineModules(Engine& engine, const RendererDesc& desc) {
  engine.SetScreenSize(desc.headless ? Vec2(float(desc.width), float(desc.height))
                                     : Vec2(float(desc.window.width), float(desc.window.height)));
  InstallPhysics(engine);
  // Pointer events on colliders cast their ray from the main camera.
  PhysicsWorld::Of(&engine)->screenRay = [](Vec2 screen, Vec3& origin, Vec3& direction) {
    Camera* cam = Camera::main();
    if (!cam) return false;
    Ray r = cam->ScreenPointToRay(screen);
    origin = r.origin;
    direction = r.direction;
    return true;
  };
  InstallTweens(engine);
  InstallTimers(engine);
  InstallAnimation(engine);
  WireAnimatedBlendShapes();
  InstallUI(engine);
  RenderModule* render = engine.Add(std::make_unique<RenderModule>(desc));
  // The canvases draw over the 3D cameras, in the renderer's 2D layer.
  UISystem* ui = engine.Get<UISystem>();
  render->AddOverlay([ui](Renderer& r) { ui->Draw(r); });
  return render;
}

}  // namespace bd
