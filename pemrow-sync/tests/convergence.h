#pragma once
// Random concurrent changes on both sides of a real agent, then a check that both sides agree.
//
// The container's side is a real tree changed in bursts (files made, written, appended, chmodded,
// renamed and removed; folders made, renamed, removed and moved out of and into the tree; links; a
// build's output unpacked into a folder of its own and renamed into place, at times over the
// previous output removed just before, or pruned and renamed), some of them read by the agent in
// one go. Some rounds cross the two sides at a few names, each making, removing and renaming files
// and folders there while the other's changes of them are on their way. The supervisor's side keeps
// its copy the way a supervisor does: the agent's reports and its own requests' effects, in the
// order the agent answers; it sends its own random Puts (each with the base of what it holds
// there), folders, removals and renames meanwhile, often of the same paths. Where a request of the
// supervisor's discards a container's version the supervisor had not seen when it sent it, or
// answers busy, the losing version is kept as a conflict copy beside it. After quiet (the agent has
// answered a request that changes nothing, with its timers run out), the tree must equal the copy,
// and every container write that the container itself has not overwritten, moved away or removed
// must have been reported: a supervisor's request that replaced it unseen would have lost it.

#include <cstdint>
#include <string>

namespace pemrow::sync {

struct ConvergenceOutcome {
  bool ok = true;
  std::string failure;  // what differed, with the round it was found in
  std::uint64_t container_changes = 0;
  std::uint64_t supervisor_requests = 0;
  std::uint64_t busy_answers = 0;
  std::uint64_t conflict_copies = 0;
};

// Runs `rounds` rounds of bursts in a fresh temporary folder under `work` with the agent program
// `agent`; the same seed makes the same choices wherever the agent's timing allows.
ConvergenceOutcome run_convergence(const std::string& agent, const std::string& work, std::uint64_t seed, int rounds);

}  // namespace pemrow::sync
