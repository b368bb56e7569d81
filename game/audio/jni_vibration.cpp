/*
 * Carries vibration calls over JNI to Android's Java objects. The vibrator and the effect class
 * are looked up on first need and kept as global references, with method IDs beside them; a null
 * ID marks a method the device lacks, and calls that need it do nothing or return null. Effects
 * are built by the create calls, wrapped with their own global reference and later passed back to
 * vibrate(). Failed lookups are cleared quietly, while exceptions from real calls are turned into
 * C++ ones, in both cases before further JNI work.
 */
#include "game/audio/jni_vibration.h"

#include <stdexcept>
#include <string>

#include "engine/platform/platform.h"

namespace {

constexpr const char* kEffectClass = "android/os/VibrationEffect";  // android.os.VibrationEffect

class JniVibration final : public VibrationService {
 public:
  // Owns one global reference to a Java effect. It keeps the JavaVM rather than a JNIEnv, which is
  // valid on one thread only, and so can release the reference even after the service is gone.
  struct JavaEffect : Effect {
    JavaEffect(JavaVM* vm, jobject ref) : vm(vm), ref(ref) {}
    ~JavaEffect() override {
      JNIEnv* env = nullptr;
      // GetEnv succeeds only on a thread attached to the VM; on another thread the reference is
      // left alone.
      if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK)
        env->DeleteGlobalRef(ref);
    }
    JavaVM* vm;
    jobject ref;
  };

  JniVibration(JNIEnv* env, jobject activity) {
    env->GetJavaVM(&vm_);
    // The caller's reference may be a local one that dies with its frame, so a global one is
    // taken. With a null activity, HasVibrator() stays false.
    if (activity) activity_ = env->NewGlobalRef(activity);
  }

  ~JniVibration() override {
    JNIEnv* env = Env();
    if (!env) return;
    for (jobject ref : {activity_, vibrator_, static_cast<jobject>(effectClass_)})
      if (ref) env->DeleteGlobalRef(ref);
  }

  bool HasVibrator() override {
    if (!fetched_) {
      // Set before the fetch, so one that finds nothing or throws is not tried again; later calls
      // just report what vibrator_ holds.
      fetched_ = true;
      FetchVibrator();
    }
    return vibrator_ != nullptr;
  }

  bool HasEffectClass() override {
    // Only success is remembered; a failed class lookup is repeated on the next call.
    if (effectClass_) return true;
    JNIEnv* env = Env();
    if (!env) return false;
    jclass cls = env->FindClass(kEffectClass);
    if (!cls) {
      env->ExceptionClear();  // not found: a device before API level 26
      return false;
    }
    // FindClass gives a local reference. The global one keeps the class loaded, which the method
    // IDs below need to stay valid.
    effectClass_ = static_cast<jclass>(env->NewGlobalRef(cls));
    env->DeleteLocalRef(cls);
    createOneShot_ =
        env->GetStaticMethodID(effectClass_, "createOneShot", "(JI)Landroid/os/VibrationEffect;");
    // A missing method leaves NoSuchMethodError pending, and it must be cleared before the next
    // lookup. The ID stays null, which createOneShot() tests.
    Cleared(env);
    createWaveform_ = env->GetStaticMethodID(effectClass_, "createWaveform",
                                             "([J[II)Landroid/os/VibrationEffect;");
    Cleared(env);
    return true;
  }

  void vibrate(long long milliseconds) override {
    if (!HasVibrator() || !vibrateMs_) return;
    JNIEnv* env = Env();
    env->CallVoidMethod(vibrator_, vibrateMs_, jlong(milliseconds));
    Check(env);
  }

  void vibrate(const std::vector<long long>& pattern, int repeat) override {
    if (!HasVibrator() || !vibratePattern_) return;
    JNIEnv* env = Env();
    jlongArray timings = Longs(env, pattern);
    env->CallVoidMethod(vibrator_, vibratePattern_, timings, jint(repeat));
    // JNI allows deleting local references while an exception is pending. It is done before
    // Check(), which may throw and skip the rest.
    env->DeleteLocalRef(timings);
    Check(env);
  }

  void vibrate(const Effect& effect) override {
    auto* e = dynamic_cast<const JavaEffect*>(&effect);
    // An effect made by another backend fails the cast and is ignored.
    if (!e || !HasVibrator() || !vibrateEffect_) return;
    JNIEnv* env = Env();
    env->CallVoidMethod(vibrator_, vibrateEffect_, e->ref);
    Check(env);
  }

  std::shared_ptr<Effect> createOneShot(long long milliseconds, int amplitude) override {
    if (!HasEffectClass() || !createOneShot_) return nullptr;
    JNIEnv* env = Env();
    jobject effect = env->CallStaticObjectMethod(effectClass_, createOneShot_, jlong(milliseconds),
                                                 jint(amplitude));
    // Comes before Wrap(), which makes JNI calls that are not allowed with an exception pending.
    Check(env);
    return Wrap(env, effect);
  }

  std::shared_ptr<Effect> createWaveform(const std::vector<long long>& timings,
                                         const std::vector<int>& amplitudes, int repeat) override {
    if (!HasEffectClass() || !createWaveform_) return nullptr;
    JNIEnv* env = Env();
    jlongArray t = Longs(env, timings);
    jintArray a = env->NewIntArray(jsize(amplitudes.size()));
    std::vector<jint> values(amplitudes.begin(), amplitudes.end());
    env->SetIntArrayRegion(a, 0, jsize(values.size()), values.data());
    jobject effect = env->CallStaticObjectMethod(effectClass_, createWaveform_, t, a, jint(repeat));
    env->DeleteLocalRef(t);
    env->DeleteLocalRef(a);
    Check(env);
    return Wrap(env, effect);
  }

  // "Android OS <release> / API-<level>" from android.os.Build.VERSION.
  std::string OperatingSystem() override {
    JNIEnv* env = Env();
    if (!env) return bd::Device().operatingSystem;
    jclass version = env->FindClass("android/os/Build$VERSION");
    if (!version) {
      env->ExceptionClear();
      return bd::Device().operatingSystem;
    }
    // Release "10" with level 29 gives "Android OS 10 / API-29". A field that can't be found
    // leaves out its part only.
    std::string text = "Android OS";
    jfieldID releaseField = env->GetStaticFieldID(version, "RELEASE", "Ljava/lang/String;");
    Cleared(env);
    if (releaseField) {
      auto release = static_cast<jstring>(env->GetStaticObjectField(version, releaseField));
      if (release) {
        text += ' ';
        text += Utf8(env, release);
        env->DeleteLocalRef(release);
      }
    }
    jfieldID sdkField = env->GetStaticFieldID(version, "SDK_INT", "I");
    Cleared(env);
    if (sdkField) {
      text += " / API-";
      text += std::to_string(env->GetStaticIntField(version, sdkField));
    }
    env->DeleteLocalRef(version);
    return text;
  }

 private:
  // Asks the VM each time instead of storing an env; null when the calling thread is not attached.
  JNIEnv* Env() const {
    JNIEnv* env = nullptr;
    if (vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return nullptr;
    return env;
  }

  void FetchVibrator() {
    JNIEnv* env = Env();
    if (!env || !activity_) return;
    jclass cls = env->GetObjectClass(activity_);
    jmethodID get =
        env->GetMethodID(cls, "getSystemService", "(Ljava/lang/String;)Ljava/lang/Object;");
    env->DeleteLocalRef(cls);
    if (Cleared(env) || !get) return;
    jstring name = env->NewStringUTF("vibrator");
    jobject service = env->CallObjectMethod(activity_, get, name);
    env->DeleteLocalRef(name);
    // An exception from getSystemService leaves here as a C++ one, with vibrator_ still null.
    Check(env);
    if (!service) return;
    vibrator_ = env->NewGlobalRef(service);
    env->DeleteLocalRef(service);
    jclass vcls = env->GetObjectClass(vibrator_);
    // The three overloads share a name and differ by signature: milliseconds, pattern with repeat
    // index, and effect. Each lookup is cleared separately, so a device without the effect
    // overload keeps the other two.
    vibrateMs_ = env->GetMethodID(vcls, "vibrate", "(J)V");
    Cleared(env);
    vibratePattern_ = env->GetMethodID(vcls, "vibrate", "([JI)V");
    Cleared(env);
    vibrateEffect_ = env->GetMethodID(vcls, "vibrate", "(Landroid/os/VibrationEffect;)V");
    Cleared(env);
    env->DeleteLocalRef(vcls);
  }

  // Takes over the local reference: it is swapped for a global one that the returned effect
  // releases. Null in gives null out.
  std::shared_ptr<Effect> Wrap(JNIEnv* env, jobject local) {
    if (!local) return nullptr;
    jobject global = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    return std::make_shared<JavaEffect>(vm_, global);
  }

  static jlongArray Longs(JNIEnv* env, const std::vector<long long>& v) {
    jlongArray a = env->NewLongArray(jsize(v.size()));
    // jlong need not be the same type as long long, so the values are copied before JNI reads
    // them.
    std::vector<jlong> values(v.begin(), v.end());
    env->SetLongArrayRegion(a, 0, jsize(values.size()), values.data());
    return a;
  }

  static std::string Utf8(JNIEnv* env, jstring s) {
    const char* chars = env->GetStringUTFChars(s, nullptr);
    std::string out = chars ? chars : "";
    if (chars) env->ReleaseStringUTFChars(s, chars);
    return out;
  }

  // A lookup that may fail (a method the device lacks): clears the exception, says whether
  // there was one.
  static bool Cleared(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
  }

  // A Java exception from a call becomes a C++ one carrying its text (the haptics front logs
  // it and goes on).
  static void Check(JNIEnv* env) {
    if (!env->ExceptionCheck()) return;
    jthrowable t = env->ExceptionOccurred();
    // Cleared first, since looking up and calling toString() is not allowed while the exception is
    // pending. The local reference `t` keeps the object reachable.
    env->ExceptionClear();
    std::string text = "java exception";
    jclass cls = env->GetObjectClass(t);
    jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
    if (toString) {
      auto s = static_cast<jstring>(env->CallObjectMethod(t, toString));
      if (!env->ExceptionCheck() && s) text = Utf8(env, s);
      // toString() may throw as well; that is dropped and the default text stays.
      env->ExceptionClear();
      if (s) env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(t);
    throw std::runtime_error("[AndroidTaptic]: " + text);
  }

  JavaVM* vm_ = nullptr;
  jobject activity_ = nullptr;
  jobject vibrator_ = nullptr;
  jclass effectClass_ = nullptr;
  bool fetched_ = false;
  jmethodID vibrateMs_ = nullptr, vibratePattern_ = nullptr, vibrateEffect_ = nullptr;
  jmethodID createOneShot_ = nullptr, createWaveform_ = nullptr;
};

}  // namespace

std::unique_ptr<VibrationService> MakeJniVibrationService(JNIEnv* env, jobject activity) {
  if (!env) return nullptr;
  return std::make_unique<JniVibration>(env, activity);
}
