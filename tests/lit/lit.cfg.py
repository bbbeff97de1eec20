# Shared lit configuration: every program suite under this folder uses it.
import os
import lit.formats

config.name = 'zeb'
config.test_format = lit.formats.ShTest(execute_external=False)
config.suffixes = ['.test', '.s', '.txt']
config.excludes = ['Inputs']
config.test_source_root = os.path.dirname(__file__)

params = lit_config.params
config.test_exec_root = params.get('zeb_exec_root',
                                   os.path.join(config.test_source_root, 'Output'))
bindir = params.get('zeb_bin', '')
testbin = params.get('zeb_testbin', '')
llvm_bin = params.get('zeb_llvm_bin', '/usr/lib/llvm-14/bin')

path = [p for p in (bindir, testbin, llvm_bin, os.path.dirname(__file__)) if p]
config.environment['PATH'] = os.pathsep.join(path + [config.environment.get('PATH', os.environ.get('PATH', ''))])
for var in ('ZEBTARGET', 'POSIXLY_CORRECT', 'TMPDIR', 'TMP', 'TEMP', 'COLUMNS',
            'YOMP_EMULATION', 'VEKEMULATION'):
    config.environment.pop(var, None)
for var in ('ASAN_OPTIONS', 'UBSAN_OPTIONS'):
    if var in os.environ:
        config.environment[var] = os.environ[var]

samples = params.get('zeb_samples', '')
if samples and os.path.isdir(samples):
    config.available_features.add('samples')
config.substitutions.append(('%samples', samples))
fuzz_cases = params.get('zeb_fuzz_cases', '')
if fuzz_cases and os.path.isdir(fuzz_cases):
    config.available_features.add('fuzz-cases')
config.substitutions.append(('%fuzz_cases', fuzz_cases))
config.substitutions.append(('%exit-is', 'python3 ' + os.path.join(config.test_source_root, 'exit-is.py')))
