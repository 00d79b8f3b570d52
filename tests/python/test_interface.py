"""The package as an editor and a reader of its namespace see it: only its
own names, a version, and stubs that give exactly those names with the
signatures they have."""

import ast
import inspect
import pathlib
import re
import types

import pytest

import pageanalyzer
import pageanalyzer.batch

MODULES = [pageanalyzer, pageanalyzer.batch]
PROJECT = pathlib.Path(__file__).parents[2]


def public_names(module):
    """What `from module import *` and an editor's completion offer, less
    the package's own submodules."""
    return {
        name
        for name, value in vars(module).items()
        if not name.startswith("_")
        and not (isinstance(value, types.ModuleType) and value.__name__.startswith("pageanalyzer."))
    }


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_the_namespace_holds_only_the_modules_own_names(module):
    assert public_names(module) == set(module.__all__) - {"__version__"}
    for name in module.__all__:
        assert hasattr(module, name), name
    # Nothing imported shows: no np, os, json beside the module's names.
    leaked = [
        name
        for name, value in vars(module).items()
        if isinstance(value, types.ModuleType)
        and not name.startswith("_")
        and not value.__name__.startswith("pageanalyzer.")
    ]
    assert leaked == []


def test_the_version_is_the_projects():
    project = re.search(r"project\(pageanalyzer VERSION ([0-9.]+)", (PROJECT / "CMakeLists.txt").read_text())
    assert pageanalyzer.__version__ == project.group(1)


def stub_of(module):
    """The stub installed beside the module, parsed."""
    source = pathlib.Path(module.__file__)
    stub = source.with_suffix(".pyi")
    assert stub.is_file(), f"no stub beside {source}"
    return ast.parse(stub.read_text())


def stub_names(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names[node.target.id] = node
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                if isinstance(target, ast.Name) and target.id != "__all__":
                    names[target.id] = node
    return {name: node for name, node in names.items() if not name.startswith("_") or name == "__version__"}


def stub_parameters(node):
    """(name, kind, has a default) of each parameter of a stub's function."""
    args = node.args
    positional = args.posonlyargs + args.args
    defaults = [False] * (len(positional) - len(args.defaults)) + [True] * len(args.defaults)
    result = [(a.arg, "positional", d) for a, d in zip(positional, defaults)]
    result += [(a.arg, "keyword", d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return result


def runtime_parameters(function):
    kinds = {inspect.Parameter.KEYWORD_ONLY: "keyword"}
    return [
        (p.name, kinds.get(p.kind, "positional"), p.default is not inspect.Parameter.empty)
        for p in inspect.signature(function).parameters.values()
    ]


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_the_stubs_name_exactly_the_public_names_with_their_signatures(module):
    tree = stub_of(module)
    names = stub_names(tree)
    assert set(names) == set(module.__all__)
    (all_node,) = [n for n in tree.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__"]
    assert ast.literal_eval(all_node.value) == module.__all__
    for name, node in names.items():
        if isinstance(node, ast.FunctionDef):
            assert stub_parameters(node) == runtime_parameters(getattr(module, name)), name
            assert node.returns is not None, f"{name}: no return type"
        elif isinstance(node, ast.ClassDef):
            assert inspect.isclass(getattr(module, name)), name


def test_the_package_is_marked_as_typed():
    assert (pathlib.Path(pageanalyzer.__file__).parent / "py.typed").is_file()
