// The R entry: the registered routine, the typed function behind it and the
// hooks through which the core reaches R's console and interrupt handling.

#include <R_ext/Rdynload.h>
#include <Rcpp.h>

#include <string>

#include "base/errors.h"
#include "base/host.h"
#include "base/log.h"
#include "driver/main1.h"

namespace {

void console_write(bool is_error, const char* text) {
  if (is_error) {
    Rcpp::Rcerr << text;
  } else {
    Rcpp::Rcout << text;
  }
}

void console_flush(bool is_error) {
  if (is_error) {
    Rcpp::Rcerr.flush();
  } else {
    Rcpp::Rcout.flush();
  }
}

void check_user_interrupt(void* /*unused*/) {
  R_CheckUserInterrupt();
}

// R_ToplevelExec returns FALSE when the callback did not complete, which is
// what a pending user interrupt does to R_CheckUserInterrupt.
bool interrupt_pending() {
  return !R_ToplevelExec(check_user_interrupt, nullptr);
}

// Progress lines on R's error stream, for callers who asked for them with
// options(bralvin.progress = TRUE). One line a simulated year, overwritten in place.
void progress_line(int segment, int month, int first_month, int stop_month, int living) {
  if ((month - first_month) % 12 != 11 && month != stop_month) return;
  int total = stop_month - first_month + 1;
  int done = month - first_month + 1;
  REprintf("\rsegment %d  month %d (%d/%d)  living %d   ", segment, month, done, total, living);
  if (month == stop_month) REprintf("\n");
}

bool progress_requested() {
  SEXP value = Rf_GetOption1(Rf_install("bralvin.progress"));
  return Rf_isLogical(value) && Rf_length(value) == 1 && LOGICAL(value)[0] == TRUE;
}

// Commands of `execute` lines run unless the caller set
// options(bralvin.allow_execute = FALSE), as tamrel(allow_execute = FALSE) does.
bool execute_allowed() {
  SEXP value = Rf_GetOption1(Rf_install("bralvin.allow_execute"));
  return !(Rf_isLogical(value) && Rf_length(value) == 1 && LOGICAL(value)[0] == FALSE);
}

// Threads of the kin census: options(bralvin.threads = N), a whole number
// from 1 to 64 (tamrel() refuses anything else before the run); 2 otherwise.
// An option rather than an argument keeps the registered routine's four
// arguments.
int census_threads() {
  SEXP value = Rf_GetOption1(Rf_install("bralvin.threads"));
  if ((Rf_isInteger(value) || Rf_isReal(value)) && Rf_length(value) == 1) {
    const double n = Rf_asReal(value);
    if (n >= 1 && n <= 64 && n == static_cast<int>(n)) return static_cast<int>(n);
  }
  return 2;
}

void install_hooks(bool with_progress, bool with_execute = true) {
  tamrel::HostHooks hooks;
  hooks.console_write = console_write;
  hooks.console_flush = console_flush;
  hooks.interrupt_pending = interrupt_pending;
  hooks.progress = with_progress ? progress_line : nullptr;
  hooks.execute_allowed = with_execute;
  tamrel::set_host_hooks(hooks);
}

// The string conversion takes the first element of a character vector; an
// empty one has no first element and is refused like any other non-string.
SEXP single_string(SEXP x) {
  if (Rf_isString(x) && Rf_length(x) == 0) {
    throw Rcpp::not_compatible("Expecting a single string value: [type=%s; extent=%i].",
                               Rf_type2char(TYPEOF(x)), 0);
  }
  return x;
}

}  // namespace

int startTamrelWithFile(Rcpp::String rate_file, Rcpp::String seed, Rcpp::String compatibility_mode,
                        Rcpp::String result_suffix) {
  std::string a1 = rate_file.get_cstring();
  std::string a2 = seed.get_cstring();
  std::string a3 = compatibility_mode.get_cstring();
  std::string a4 = result_suffix.get_cstring();
  char* argv[] = {
      const_cast<char*>("zerothArgument"), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  install_hooks(progress_requested(), execute_allowed());
  tamrel::RunSettings settings;
  settings.threads = census_threads();
  try {
    tamrel::main1(5, argv, settings);
  } catch (const tamrel::Interrupted&) {
    throw Rcpp::internal::InterruptedException();
  } catch (const tamrel::Stop& e) {
    throw Rcpp::exception(e.what());
  }
  return 1;
}

RcppExport SEXP _bralvin_startTamrelWithFile(SEXP a1SEXP, SEXP a2SEXP, SEXP a3SEXP, SEXP a4SEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  // Converted fourth to first, as the wrapper convention does.
  Rcpp::traits::input_parameter<Rcpp::String>::type a4(single_string(a4SEXP));
  Rcpp::traits::input_parameter<Rcpp::String>::type a3(single_string(a3SEXP));
  Rcpp::traits::input_parameter<Rcpp::String>::type a2(single_string(a2SEXP));
  Rcpp::traits::input_parameter<Rcpp::String>::type a1(single_string(a1SEXP));
  rcpp_result_gen = Rcpp::wrap(startTamrelWithFile(a1, a2, a3, a4));
  return rcpp_result_gen;
  END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"_bralvin_startTamrelWithFile", (DL_FUNC)&_bralvin_startTamrelWithFile, 4},
    {nullptr, nullptr, 0}};

RcppExport void R_init_bralvin(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, CallEntries, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  install_hooks(false);
}
