// The stretches of adjacent foreign entries on the stack of open elements. Foreign entries are
// only ever pushed on top; HTML entries taken from between two stretches merge them, and the
// adoption agency's element put between two foreign entries splits one, relabelling the
// shorter side. So "no HTML element between this entry and the current node" is a comparison.
#include "html/tree_builder_stack.h"
#include "html/work_count.h"

namespace html::tree {
namespace {

void relabel(OpenElement* from, bool upwards, ForeignRun* run) {
  for (OpenElement* entry = from; entry && !entry->isHtml();
       entry = upwards ? entry->above : entry->below) {
    HTML_COUNT_WORK(treeBuilder, 1);
    entry->run = run;
  }
}

}  // namespace

ForeignRun* OpenElements::runOf(OpenElement* entry) {
  ForeignRun* run = entry->run;
  while (run->mergedInto) {
    HTML_COUNT_WORK(treeBuilder, 1);
    if (run->mergedInto->mergedInto) run->mergedInto = run->mergedInto->mergedInto;
    run = run->mergedInto;
  }
  entry->run = run;
  return run;
}

void OpenElements::joinRun(OpenElement* entry) {
  if (entry->isHtml()) return;
  if (entry->below && !entry->below->isHtml()) {
    entry->run = runOf(entry->below);
  } else if (entry->above && !entry->above->isHtml()) {
    entry->run = runOf(entry->above);
  } else {
    entry->run = runs_.make();
  }
}

void OpenElements::mergeRuns(OpenElement* below, OpenElement* above) {
  ForeignRun* lower = runOf(below);
  ForeignRun* upper = runOf(above);
  if (lower != upper) upper->mergedInto = lower;
}

void OpenElements::splitRun(OpenElement* below, OpenElement* above) {
  for (OpenElement *down = below, *up = above;; down = down->below, up = up->above) {
    HTML_COUNT_WORK(treeBuilder, 1);
    if (!up->above || up->above->isHtml()) return relabel(above, true, runs_.make());
    if (!down->below || down->below->isHtml()) return relabel(below, false, runs_.make());
  }
}

OpenElement* OpenElements::foreignInReach(uint32_t nameId) {
  OpenElement* entry = topByKey(keyOf(nameId, Namespace::Svg));
  if (!entry || top_->isHtml() || runOf(entry) != runOf(top_)) return nullptr;
  return entry;
}

}  // namespace html::tree
