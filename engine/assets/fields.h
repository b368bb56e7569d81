// Field codecs: how a member type reads from a template's JSON, writes to the scene dump, and
// remaps its references when a tree is cloned. Include this where you register a component:
//
//   Registry::Get().Register<Mover>("Mover").Field("speed", &Mover::speed).Field("target", ...);
//
// A module adds a codec for its own asset handle by specialising FieldCodec<Handle>.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/load_context.h"
#include "engine/math/math.h"
#include "engine/scene/object.h"
#include "engine/scene/registry.h"

namespace bd {

template <class V, class Enable = void>
struct FieldCodec;  // no codec for this member type: specialise FieldCodec<V>

// Codecs without references leave this false.
template <class V>
struct HasRefs : std::false_type {};

namespace fields {
std::string TypeName(const nlohmann::json& j);
bool ReadFloat(const nlohmann::json& j, float& v, LoadContext& ctx);
bool ReadFloats(const nlohmann::json& j, float* out, int n, LoadContext& ctx);
// Colours: [r, g, b], [r, g, b, a] (0 … 1) or "#RRGGBB" / "#RRGGBBAA".
bool ReadColor(const nlohmann::json& j, Vec4& v, LoadContext& ctx);
}  // namespace fields

template <>
struct FieldCodec<bool> {
  static void Read(const nlohmann::json& j, bool& v, LoadContext& ctx) {
    if (j.is_boolean())
      v = j.get<bool>();
    else
      ctx.Error("expected true or false, got " + fields::TypeName(j));
  }
  static void Write(const bool& v, nlohmann::json& j) { j = v; }
};

template <class I>
struct FieldCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static void Read(const nlohmann::json& j, I& v, LoadContext& ctx) {
    // Whole numbers only, and only those the field's type can hold (no silent wrap-around).
    long double x = 0;
    if (j.is_number_unsigned())
      x = static_cast<long double>(j.get<unsigned long long>());
    else if (j.is_number_integer())
      x = static_cast<long double>(j.get<long long>());
    else if (j.is_number_float() && std::isfinite(j.get<double>()) &&
             j.get<double>() == std::floor(j.get<double>()))
      x = j.get<double>();
    else {
      ctx.Error("expected an integer, got " + fields::TypeName(j));
      return;
    }
    if (x < static_cast<long double>(std::numeric_limits<I>::min()) ||
        x > static_cast<long double>(std::numeric_limits<I>::max())) {
      ctx.Error("integer out of range");
      return;
    }
    v = static_cast<I>(x);
  }
  static void Write(const I& v, nlohmann::json& j) { j = v; }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static void Read(const nlohmann::json& j, E& v, LoadContext& ctx) {
    if (j.is_number_integer() && j.get<long long>() >= 0 && j.get<long long>() <= 1024)
      v = static_cast<E>(j.get<int>());
    else
      ctx.Error("expected an integer (enumeration value), got " + fields::TypeName(j));
  }
  static void Write(const E& v, nlohmann::json& j) { j = static_cast<int>(v); }
};

template <>
struct FieldCodec<float> {
  static void Read(const nlohmann::json& j, float& v, LoadContext& ctx) {
    fields::ReadFloat(j, v, ctx);
  }
  static void Write(const float& v, nlohmann::json& j) { j = v; }
};

template <>
struct FieldCodec<double> {
  static void Read(const nlohmann::json& j, double& v, LoadContext& ctx) {
    float f = 0;
    if (fields::ReadFloat(j, f, ctx)) v = j.get<double>();
  }
  static void Write(const double& v, nlohmann::json& j) { j = v; }
};

template <>
struct FieldCodec<std::string> {
  static void Read(const nlohmann::json& j, std::string& v, LoadContext& ctx) {
    if (j.is_string())
      v = j.get<std::string>();
    else
      ctx.Error("expected a string, got " + fields::TypeName(j));
  }
  static void Write(const std::string& v, nlohmann::json& j) { j = v; }
};

template <>
struct FieldCodec<Vec2> {
  static void Read(const nlohmann::json& j, Vec2& v, LoadContext& ctx) {
    fields::ReadFloats(j, &v.x, 2, ctx);
  }
  static void Write(const Vec2& v, nlohmann::json& j) { j = {v.x, v.y}; }
};

template <>
struct FieldCodec<Vec3> {
  static void Read(const nlohmann::json& j, Vec3& v, LoadContext& ctx) {
    fields::ReadFloats(j, &v.x, 3, ctx);
  }
  static void Write(const Vec3& v, nlohmann::json& j) { j = {v.x, v.y, v.z}; }
};

// Vec4 doubles as Color.
template <>
struct FieldCodec<Vec4> {
  static void Read(const nlohmann::json& j, Vec4& v, LoadContext& ctx) {
    fields::ReadColor(j, v, ctx);
  }
  static void Write(const Vec4& v, nlohmann::json& j) { j = {v.x, v.y, v.z, v.w}; }
};

// Rotations are written as Euler angles in degrees.
template <>
struct FieldCodec<Quat> {
  static void Read(const nlohmann::json& j, Quat& v, LoadContext& ctx) {
    Vec3 e{0, 0, 0};
    if (fields::ReadFloats(j, &e.x, 3, ctx)) v = math::Euler(e);
  }
  static void Write(const Quat& v, nlohmann::json& j) {
    Vec3 e = math::EulerAngles(v);
    j = {e.x, e.y, e.z};
  }
};

// References name a path from the template root ("" or "." is the root itself); null is empty.
template <class X>
struct FieldCodec<Ref<X>> {
  static void Read(const nlohmann::json& j, Ref<X>& v, LoadContext& ctx) {
    if (j.is_null()) {
      v.reset();
      return;
    }
    if (!j.is_string()) {
      ctx.Error("expected a path (string) or null, got " + fields::TypeName(j));
      return;
    }
    Ref<X>* slot = &v;
    ctx.DeferRef(j.get<std::string>(), [slot](Object* target) -> std::string {
      if constexpr (std::is_same_v<X, Object>) {
        *slot = Ref<X>(target);
      } else if constexpr (std::is_same_v<X, Transform>) {
        *slot = Ref<X>(&target->transform());
      } else {
        X* c = target->GetComponent<X>();
        if (!c) return "has no component of the referenced kind";
        *slot = Ref<X>(c);
      }
      return "";
    });
  }
  static void Write(const Ref<X>& v, nlohmann::json& j) {
    if constexpr (std::is_same_v<X, Object>) {
      j = v ? nlohmann::json(v->Path()) : nlohmann::json(nullptr);
    } else {
      j = v ? nlohmann::json(v->object()->Path()) : nlohmann::json(nullptr);
    }
  }
  static void Remap(Ref<X>& v, const RefRemap& m) {
    X* raw = v.get();
    if (!raw) return;
    if constexpr (std::is_same_v<X, Object>) {
      v = Ref<X>(m.MapObject(raw));
    } else {
      v = Ref<X>(static_cast<X*>(m.MapComponent(raw)));
    }
  }
};
template <class X>
struct HasRefs<Ref<X>> : std::true_type {};

template <class V>
struct FieldCodec<std::vector<V>> {
  static void Read(const nlohmann::json& j, std::vector<V>& v, LoadContext& ctx) {
    if (!j.is_array()) {
      ctx.Error("expected an array, got " + fields::TypeName(j));
      return;
    }
    v.clear();
    // Reserve first: deferred references point into the vector's storage.
    v.resize(j.size());
    for (size_t i = 0; i < j.size() && !ctx.failed(); ++i) {
      LoadScope scope(ctx, std::to_string(i));
      FieldCodec<V>::Read(j[i], v[i], ctx);
    }
  }
  static void Write(const std::vector<V>& v, nlohmann::json& j) {
    j = nlohmann::json::array();
    for (const V& e : v) {
      nlohmann::json x;
      FieldCodec<V>::Write(e, x);
      j.push_back(std::move(x));
    }
  }
  static void Remap(std::vector<V>& v, const RefRemap& m) {
    if constexpr (HasRefs<V>::value)
      for (V& e : v) FieldCodec<V>::Remap(e, m);
  }
};
template <class V>
struct HasRefs<std::vector<V>> : HasRefs<V> {};

template <class T>
template <class M>
TypeBuilder<T>& TypeBuilder<T>::Field(std::string name, M T::*member) {
  FieldInfo f;
  f.name = std::move(name);
  f.read = [member](Component& c, const nlohmann::json& j, LoadContext& ctx) {
    FieldCodec<M>::Read(j, static_cast<T&>(c).*member, ctx);
  };
  f.write = [member](const Component& c, nlohmann::json& j) {
    FieldCodec<M>::Write(static_cast<const T&>(c).*member, j);
  };
  if constexpr (HasRefs<M>::value) {
    f.remap = [member](Component& c, const RefRemap& m) {
      FieldCodec<M>::Remap(static_cast<T&>(c).*member, m);
    };
  }
  info_->fields.push_back(std::move(f));
  return *this;
}

}  // namespace bd
