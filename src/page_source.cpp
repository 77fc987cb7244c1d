#include "page_source.h"

#include <utility>

#include "keeper/client.h"

PageSource::PageSource(const Environment& environment) : environment_(environment) {
  if (!environment.KeepConnection) client_.emplace(environment);
}

SearchPage PageSource::fetch(const Category& category, std::string_view searchString,
                             SetUpWatch watch) {
  // Each attempt, the keeper's and the search's own, has the set-up deadline anew.
  const auto begin = [&] { return watch.begin != nullptr ? watch.begin() : nullptr; };
  keeper_ = {};
  if (environment_.KeepConnection) {
    keeper::Asked asked = keeper::askKeeper(environment_, category, searchString, begin());
    if (asked.Page) {
      keeper_.Through = true;
      return std::move(*asked.Page);
    }
    keeper_.Fault = asked.Fault;
  }
  if (!client_) client_.emplace(environment_);
  return fetchSearchPage(*client_, category, searchString, {}, begin());
}
