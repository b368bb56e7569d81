// bd_character_showcase: renders the character showcase to a PNG, to look at the characters.
//   bd_character_showcase OUT.png [--time S] [--states A,B,…] [--face I,J@W,…] [--view wide|face|N]
//   [--yaw D]
//                                 [--size WxH]
// --yaw turns the camera round the character by degrees. --states plays one state on each character
// in showcase order (empty entries keep Idle);
// --face sets blend-shape weights on every face (I alone means 100); --view face frames the
// first character's head, N frames character N (0-based) whole.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/assets/assets.h"
#include "engine/engine.h"
#include "engine/render/render.h"
#include "game/characters/characters.h"

namespace {

// Empty items between commas are kept, so "A,,B" gives three entries and B still belongs to the
// third character. An empty string gives no entries.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [--time S] [--states A,B] [--face I@W] [--view V]\n",
                 argv[0]);
    return 2;
  }
  std::string out = argv[1], view = "wide";
  float time = 1.0f, yaw = 0;
  int width = 750, height = 1334;
  std::vector<std::string> states, face;
  // Arguments are read as flag and value pairs. An unknown flag is skipped together with its
  // value, and a last flag with no value is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--time") time = std::stof(value);
    if (flag == "--states") states = Split(value);
    if (flag == "--face") face = Split(value);
    if (flag == "--view") view = value;
    if (flag == "--yaw") yaw = std::stof(value);
    if (flag == "--size") std::sscanf(value.c_str(), "%dx%d", &width, &height);
  }

  bd::Engine engine;
  engine.SetScreenSize({float(width), float(height)});
  bd::RendererDesc desc;
  desc.width = width;
  desc.height = height;
  bd::RenderModule* render = engine.Add(std::make_unique<bd::RenderModule>(desc));
  bd::InstallAnimation(engine);
  game::InstallCharacters();
  const bd::Object* proto = bd::Resources::Get().Load("showcase/characters");
  if (!proto) {
    std::fprintf(stderr, "%s\n", bd::Resources::Get().lastError().c_str());
    return 1;
  }
  bd::Object* root = engine.scene().Instantiate(*proto);
  // The order of these children is the numbering that --states and --view use. Children without an
  // Animator, such as props, take no number.
  std::vector<bd::Object*> people;
  for (const auto& c : root->children())
    if (c->GetComponent<bd::Animator>()) people.push_back(c.get());
  engine.Frame(1 / 60.0f, false);
  // States beyond the last character are ignored, and characters beyond the last state keep what
  // their controller plays.
  for (size_t i = 0; i < people.size() && i < states.size(); ++i)
    if (!states[i].empty()) people[i]->GetComponent<bd::Animator>()->Play(states[i], 0, 0);
  for (bd::Object* p : people) {
    auto* r = p->Find("Hips/Spine/Chest/Neck/Head/Face")->GetComponent<bd::SkinnedMeshRenderer>();
    for (const std::string& f : face) {
      // "12@40" sets shape 12 to 40; a plain "12" finds no '@', so substr takes the whole text as
      // the index and the weight is 100.
      const size_t at = f.find('@');
      const int index = std::stoi(f.substr(0, at));
      r->SetBlendShapeWeight(index, at == std::string::npos ? 100 : std::stof(f.substr(at + 1)));
    }
  }
  // Time advances in fixed steps of 1/60 s, so the default of 1 second is about 60 frames, on top
  // of the one already run above.
  for (float t = 0; t < time; t += 1 / 60.0f) engine.Frame(1 / 60.0f, false);

  // The camera is placed after the last frame, so a close-up aims at where the animation has left
  // the head at the chosen time.
  bd::Object* cam = root->Find("Main Camera");
  // With "wide", or another word, the showcase's own camera stays as it is. The cast is needed
  // because isdigit is undefined for negative char values.
  if (view == "face" || std::isdigit(static_cast<unsigned char>(view[0]))) {
    const size_t who = view == "face" ? 0 : size_t(std::atoi(view.c_str()));
    // The number wraps round: with 8 characters, 9 frames number 1.
    bd::Object* target = people.at(who % people.size());
    const bool closeup = view == "face";
    bd::Object* head = target->Find("Hips/Spine/Chest/Neck/Head");
    const bd::Vec3 focus = closeup ? head->transform().position() + bd::Vec3(0, 0.22f, 0)
                                   : target->transform().position() + bd::Vec3(0, 0.75f, 0);
    // The yaw turns inside the character's own rotation, so 0 puts the camera on the character's
    // +Z side and 180 on the opposite side, whichever way the character stands.
    const bd::Vec3 forward = target->transform().rotation() *
                             bd::math::AngleAxis(yaw, bd::Vec3(0, 1, 0)) * bd::Vec3(0, 0, 1);
    // The eye sits ahead of the focus and above it, so the view looks down: about 21 degrees for
    // the face (0.5 over 1.3) and about 31 for the whole figure (2.2 over 3.6).
    const bd::Vec3 eye =
        focus + forward * (closeup ? 1.3f : 3.6f) + bd::Vec3(0, closeup ? 0.5f : 2.2f, 0);
    cam->transform().SetPosition(eye);
    cam->transform().SetRotation(bd::math::LookRotation(glm::normalize(focus - eye)));
  }
  if (!render->SaveScreenshot(out)) {
    std::fprintf(stderr, "screenshot failed: %s\n", render->renderer().lastError.c_str());
    return 1;
  }
  return 0;
}
