// The IDL declarations of the generated records, argument structs and result
// holders, read off what the generated code writes: what the tests compare
// with the declarations a server holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "idl/service_test/declaration_recorder.h"

namespace service_test {

// "Name { 1: i32 a, 2: optional string b }" from a struct name and fields;
// the ids in `optional` get the keyword.
inline std::string declarationText(const std::string& name,
                                   const std::vector<DeclarationRecorder::Field>& fields,
                                   const std::set<int16_t>& optional = {}) {
  std::string out = name + " {";
  const char* separator = " ";
  for (const auto& f : fields) {
    out += separator + std::to_string(f.id) + ": " + (optional.count(f.id) ? "optional " : "") +
           f.type + " " + f.name;
    separator = ", ";
  }
  return out + " }";
}

template <class T>
DeclarationRecorder recordWrite(const T& obj) {
  DeclarationRecorder recorder;
  obj.write(&recorder);
  return recorder;
}

// The IDL declaration of a record type, read off two writes: a fresh record
// writes its fields of default requiredness, and `fill` must set every
// optional field's flag (and give each list of structs one element); a field
// that only the filled record writes is optional.
template <class T>
std::string declarationOf(const std::function<void(T&)>& fill = nullptr) {
  std::set<int16_t> always;
  for (const auto& f : recordWrite(T()).fields)
    always.insert(f.id);
  T filled;
  if (fill)
    fill(filled);
  const DeclarationRecorder all = recordWrite(filled);
  std::set<int16_t> optional;
  for (const auto& f : all.fields) {
    if (!always.count(f.id))
      optional.insert(f.id);
  }
  return declarationText(all.structName, all.fields, optional);
}

// The fields a method's _result holder can carry, one write per flag:
// success where the method has a result, then its declared exceptions.
template <class R, class = void>
struct HasSuccess : std::false_type {};
template <class R>
struct HasSuccess<R, std::void_t<decltype(std::declval<R&>().__isset.success)>> : std::true_type {};
template <class R, class = void>
struct HasUa : std::false_type {};
template <class R>
struct HasUa<R, std::void_t<decltype(std::declval<R&>().__isset.ua)>> : std::true_type {};
template <class R, class = void>
struct HasSude : std::false_type {};
template <class R>
struct HasSude<R, std::void_t<decltype(std::declval<R&>().__isset.sude)>> : std::true_type {};

template <class Result>
std::string resultDeclarationOf() {
  std::string name;
  std::vector<DeclarationRecorder::Field> fields;
  auto take = [&](const Result& r) {
    DeclarationRecorder recorded = recordWrite(r);
    name = recorded.structName;
    fields.insert(fields.end(), recorded.fields.begin(), recorded.fields.end());
  };
  if constexpr (HasSuccess<Result>::value) {
    Result r;
    r.__isset.success = true;
    take(r);
  }
  if constexpr (HasUa<Result>::value) {
    Result r;
    r.__isset.ua = true;
    take(r);
  }
  if constexpr (HasSude<Result>::value) {
    Result r;
    r.__isset.sude = true;
    take(r);
  }
  return declarationText(name, fields);
}

// What a client's send of one call writes: "call logon: <_pargs declaration>".
template <class Client>
std::string callDeclarationOf(const std::function<void(Client&)>& send) {
  auto recorder = std::make_shared<DeclarationRecorder>();
  Client client(recorder);
  send(client);
  return recorder->message + ": " + declarationText(recorder->structName, recorder->fields);
}

}  // namespace service_test
