// CPU particle systems and the curves they evaluate over a particle's life.
#include <algorithm>
#include <cmath>

#include "engine/render/render.h"

namespace bd {

namespace {
// Scans for the first key at or after t, so keys must be in rising time order. Outside their range
// the end values hold. With keys (0, 2) and (0.5, 4), t = 0.25 gives f = 0.5 and the result 3.
template <typename T, typename Keys>
T EvaluateKeys(const Keys& keys, float t, T fallback) {
  if (keys.empty()) return fallback;
  if (t <= keys.front().first) return keys.front().second;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].first) {
      const float span = keys[i].first - keys[i - 1].first;
      const float f = span > 0 ? (t - keys[i - 1].first) / span : 1.0f;
      return keys[i - 1].second + (keys[i].second - keys[i - 1].second) * f;
    }
  }
  return keys.back().second;
}
}  // namespace

// With no keys the result is 1, which leaves the size it multiplies unchanged.
float FloatCurve::Evaluate(float t) const {
  return EvaluateKeys<float>(keys, t, 1.0f);
}
Color ColorGradient::Evaluate(float t) const {
  return EvaluateKeys<Color>(keys, t, Color(1));
}

ParticleSimulation::ParticleSimulation(ParticleSettings s) : settings(std::move(s)) {
  if (settings.playOnAwake) Play();
}

float ParticleSimulation::Rand01() {
  // splitmix64: small, fast and the same on every platform, so a seed replays exactly.
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 24 bits fit a float exactly, so the result stays below 1.
  return float(z >> 40) / float(1ull << 24);
}

// Does nothing while already playing. Otherwise it restarts from time zero and reseeds, but keeps
// live particles. Update walks the bursts with one cursor, so they must be sorted here.
void ParticleSimulation::Play() {
  if (!playing_) {
    rng_ = settings.seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    std::stable_sort(
        settings.bursts.begin(), settings.bursts.end(),
        [](const ParticleBurst& a, const ParticleBurst& b) { return a.time < b.time; });
    time_ = 0;
    cycleStart_ = 0;
    emitAccumulator_ = 0;
    nextBurst_ = 0;
  }
  playing_ = true;
}

void ParticleSimulation::Stop(bool clear) {
  playing_ = false;
  if (clear) Clear();
}

void ParticleSimulation::Clear() {
  particles_.clear();
}

void ParticleSimulation::Emit(int count) {
  for (int i = 0; i < count; ++i) EmitOne();
}

void ParticleSimulation::EmitOne() {
  const ParticleSettings& s = settings;
  // A full system drops the particle before drawing any random numbers.
  if (int(particles_.size()) >= s.maxParticles) return;
  Vec3 dir, offset;
  if (s.shape == EmitShape::Sphere) {
    Vec3 d;
    // Rejection sampling fills the ball evenly; points too near the centre are retried because
    // they have no usable direction to normalize.
    do {
      d = {Rand(-1, 1), Rand(-1, 1), Rand(-1, 1)};
    } while (glm::dot(d, d) > 1 || glm::dot(d, d) < 1e-8f);
    dir = glm::normalize(d);
    offset = d * s.radius;
  } else {
    // A direction inside the cone around +y, from a point on the base disc.
    const float cosMax = std::cos(glm::radians(std::clamp(s.coneAngle, 0.0f, 180.0f)));
    // A uniform height on the unit sphere spreads directions evenly over the cap; a uniform angle
    // would crowd them around the axis.
    const float z = Rand(cosMax, 1.0f);
    const float phi = Rand(0.0f, 2 * math::kPi);
    const float r = std::sqrt(std::max(0.0f, 1 - z * z));
    dir = {r * std::cos(phi), z, r * std::sin(phi)};
    // The square root evens out the density over the disc: a draw of 0.25 lands at half the
    // radius, which encloses a quarter of the area.
    const float rr = std::sqrt(Rand01()) * s.radius, pa = Rand(0.0f, 2 * math::kPi);
    offset = {rr * std::cos(pa), 0, rr * std::sin(pa)};
  }
  Particle p;
  // World-space particles take the emitter's pose once, at birth; local ones get it in
  // WorldPosition on every read.
  p.position = s.worldSpace ? position + rotation * offset : offset;
  p.velocity = (s.worldSpace ? rotation * dir : dir) * Rand(s.startSpeed.min, s.startSpeed.max);
  p.age = 0;
  // The floor keeps age / lifetime finite in CurrentColor and CurrentSize.
  p.lifetime = std::max(Rand(s.lifetime.min, s.lifetime.max), 1e-3f);
  p.size = Rand(s.startSize.min, s.startSize.max);
  p.rotation = Rand(s.startRotation.min, s.startRotation.max);
  p.angularVelocity = Rand(s.angularVelocity.min, s.angularVelocity.max);
  p.color = s.startColors.empty()
                ? Color(1)
                : s.startColors[std::min(size_t(Rand01() * float(s.startColors.size())),
                                         s.startColors.size() - 1)];
  particles_.push_back(p);
}

void ParticleSimulation::Update(float dt) {
  if (dt < 0) dt = 0;
  // Age and move what is alive first, so particles emitted this step start fresh.
  const float damp = std::max(0.0f, 1.0f - settings.drag * dt);
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity = (p.velocity + settings.gravity * dt) * damp;
    p.position += p.velocity * dt;
    p.rotation += p.angularVelocity * dt;
  }
  // Runs even when stopped, so live particles finish, and frees room under maxParticles before
  // emission.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  if (!playing_) return;

  const float before = time_;
  time_ += dt;
  const ParticleSettings& s = settings;
  // A zero duration would never advance cycleStart_, and the loop below would not end.
  const float duration = std::max(s.duration, 1e-3f);
  // Bursts fire once per cycle, in time order; a looping system starts the list again.
  while (true) {
    const float local = time_ - cycleStart_;
    while (nextBurst_ < s.bursts.size() && s.bursts[nextBurst_].time <= local) {
      Emit(s.bursts[nextBurst_].count);
      ++nextBurst_;
    }
    // Wrapping only after the due bursts have fired lets one long step cover several cycles
    // without losing any.
    if (!s.loop || local < duration) break;
    cycleStart_ += duration;
    nextBurst_ = 0;
  }
  // A one-shot system emits only for the part of the step inside its duration: from 0.9 s, a 0.2 s
  // step with duration 1 counts 0.1 s.
  const float emitTime = s.loop ? dt : std::max(0.0f, std::min(time_, duration) - before);
  // Carries fractions between steps: 10 per second at 1/60 s adds about 0.17, so a particle
  // appears roughly every sixth step.
  emitAccumulator_ += s.emissionRate * emitTime;
  while (emitAccumulator_ >= 1.0f) {
    EmitOne();
    emitAccumulator_ -= 1.0f;
  }
  // A little slack: sixty steps of 1/60 s add up to slightly less than one second.
  if (!s.loop && time_ >= duration - 1e-4f) playing_ = false;
}

Vec3 ParticleSimulation::WorldPosition(const Particle& p) const {
  return settings.worldSpace ? p.position : position + rotation * p.position;
}

Color ParticleSimulation::CurrentColor(const Particle& p) const {
  return p.color * settings.colorOverLife.Evaluate(p.age / p.lifetime);
}

float ParticleSimulation::CurrentSize(const Particle& p) const {
  return p.size * settings.sizeOverLife.Evaluate(p.age / p.lifetime);
}

}  // namespace bd
