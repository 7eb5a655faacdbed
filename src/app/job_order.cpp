#include "app/job_order.h"

#include <pappl/pappl.h>

#include <mutex>
#include <set>

#include "app/library_function.h"

namespace velfilter::app {

namespace {

std::mutex orderMutex;
// The printers a thread prints for.
std::set<pappl_printer_t*> busyPrinters;

struct Earliest {
  pappl_job_t* job = nullptr;
  int id = 0;
};

void findEarliestPending(pappl_job_t* job, void* data) {
  Earliest* earliest = static_cast<Earliest*>(data);
  if (papplJobGetState(job) != IPP_JSTATE_PENDING) return;
  const int id = papplJobGetID(job);
  if (earliest->job == nullptr || id < earliest->id) *earliest = {job, id};
}

// The printer's earliest pending job, claimed for this thread; nullptr when
// another thread prints for the printer or nothing waits.
pappl_job_t* claimNext(pappl_printer_t* printer, bool ownsPrinter) {
  std::lock_guard<std::mutex> lock(orderMutex);
  if (!ownsPrinter && busyPrinters.count(printer) != 0) return nullptr;
  Earliest earliest;
  papplPrinterIterateActiveJobs(printer, findEarliestPending, &earliest, 1, 0);
  if (earliest.job == nullptr) {
    busyPrinters.erase(printer);
  } else {
    busyPrinters.insert(printer);
  }
  return earliest.job;
}

}  // namespace

}  // namespace velfilter::app

extern "C" {

void* _papplJobProcess(pappl_job_t* job);

void* _papplJobProcess(pappl_job_t* job) {
  using velfilter::app::claimNext;
  static auto* original = velfilter::app::libraryFunction<void*(pappl_job_t*)>("_papplJobProcess");
  pappl_printer_t* printer = papplJobGetPrinter(job);
  for (pappl_job_t* next = claimNext(printer, false); next != nullptr; next = claimNext(printer, true)) {
    original(next);
  }
  return nullptr;
}

}  // extern "C"
