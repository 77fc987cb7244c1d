#include "environment.h"

#include <cstdlib>

namespace {

// The table is indexed by Variable: each rule in its own place.
constexpr bool inOrder() {
  for (std::size_t i = 0; i < variableCount; ++i)
    if (static_cast<std::size_t>(variableRules[i].Id) != i) return false;
  return true;
}
static_assert(inOrder());

}  // namespace

Environment environmentOf(const VariableValues& values) {
  Environment environment;
  environment.Values = values;
  const auto text = [&](Variable variable) { return environment[variable].Text; };
  environment.Proxy = {text(Variable::HttpsProxyUpper), text(Variable::HttpsProxyLower),
                       text(Variable::HttpProxyUpper),  text(Variable::HttpProxyLower),
                       text(Variable::NoProxyUpper),    text(Variable::NoProxyLower),
                       text(Variable::RequestMethod)};
  environment.CertFile = text(Variable::CertFile);
  environment.CertDir = text(Variable::CertDir);
  environment.Diagnostics = text(Variable::Debug) == "1";
  environment.ExplainEmptyList = text(Variable::Explain) == "1";
  environment.KeepConnection = text(Variable::KeepConnection) == "1";
  environment.Prompt = text(Variable::Prompt) == "1";
  return environment;
}

Environment readEnvironment() {
  VariableValues values;
  for (std::size_t i = 0; i < variableCount; ++i) {
    // The names are literals, so each view ends with a NUL.
    if (const char* value = std::getenv(variableRules[i].Name.data())) values[i] = {value, true};
  }
  return environmentOf(values);
}
