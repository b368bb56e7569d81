#include "engine/assets/fields.h"
#include "game/audio/sound_vibrator.h"

namespace game {

void InstallSoundVibrator(bd::Engine& engine) {
  bd::InstallAudio(engine);
  bd::Registry& r = bd::Registry::Get();
  if (r.Find("AudioManager")) return;
  r.Register<AudioManager>("AudioManager")
      .Field("sfxManager", &AudioManager::sfxManager)
      .Field("bgmManager", &AudioManager::bgmManager);
  r.Register<BGMManager>("BGMManager").Field("bgm_clip_list", &BGMManager::bgm_clip_list);
  r.Register<SFXManager>("SFXManager").Field("clip_list", &SFXManager::clip_list);
  r.Register<VibratorManager>("VibratorManager");
}

}  // namespace game
