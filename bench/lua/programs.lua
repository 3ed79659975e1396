-- The benchmark programs in Lua 5.4, written to match the Vyn programs of
-- bench/world/bench one for one.
--   lua5.4 programs.lua <program> <runs> <generated-sources directory>
-- Prints "BENCH <program> <run> <microseconds> <check>" per run. Standard
-- Lua has no sub-second wall clock, so runs are timed with os.clock (the
-- process's processor time).

local programs = {}

local function fib(n)
    if n < 2 then
        return n
    end
    return fib(n - 1) + fib(n - 2)
end

programs.fib = { run = function() return fib(30) end }

programs.loop = {
    run = function()
        local total = 0
        for _ = 0, 10000000 - 1 do
            total = total + 3
        end
        return total
    end,
}

-- Lua strings are immutable and ".." copies both sides, so the idiomatic
-- way to build a string from many pieces is a buffer table and concat.
programs.strings = {
    run = function()
        local parts = {}
        for i = 1, 200000 do
            parts[i] = "abc"
        end
        return #table.concat(parts)
    end,
}

-- Four arrays of 50,000, as in Vyn, whose arrays hold at most 65,535 items.
programs.arrays = {
    run = function()
        local x, sum = 12345, 0
        for _ = 1, 4 do
            local a = {}
            for i = 1, 50000 do
                x = (x * 1103515245 + 12345) & 0x7fffffff
                a[i] = x
            end
            table.sort(a)
            for i = 1, 50000 do
                sum = sum + (a[i] & 1023)
            end
            sum = sum + a[25001] % 1000
        end
        return sum
    end,
}

local keys
programs.mappings = {
    setup = function()
        keys = {}
        for c = 0, 3 do
            local ks = {}
            for i = 0, 50000 - 1 do
                ks[i + 1] = "k" .. (c * 50000 + i)
            end
            keys[c + 1] = ks
        end
    end,
    run = function()
        local m = {}
        for c = 0, 3 do
            local ks = keys[c + 1]
            for i = 1, 50000 do
                m[ks[i]] = c * 50000 + i - 1
            end
        end
        local sum, size = 0, 0
        for c = 1, 4 do
            local ks = keys[c]
            for i = 1, 50000 do
                sum = sum + (m[ks[i]] & 1023)
            end
        end
        for _ in pairs(m) do
            size = size + 1
        end
        return sum + size
    end,
}

-- The other object: a class whose method is found through its metatable.
local Callee = {}
Callee.__index = Callee
function Callee:add(a, b)
    return a + b
end

local other
programs.calls = {
    setup = function() other = setmetatable({}, Callee) end,
    run = function()
        local s = 0
        for _ = 0, 1000000 - 1 do
            s = other:add(s, 1)
        end
        return s
    end,
}

local gen_dir
programs.compile = {
    run = function()
        local chunk = assert(loadfile(gen_dir .. "/big.lua"))
        return type(chunk) == "function" and 1 or 0
    end,
}

-- Peak resident set size of the process in kilobytes.
local function max_rss_kb()
    for line in io.lines("/proc/self/status") do
        local kb = line:match("^VmHWM:%s*(%d+)")
        if kb then
            return tonumber(kb)
        end
    end
    return 0
end

programs.clones = {
    run = function()
        local n = 100000
        local objects = {}
        for i = 1, n do
            objects[i] = false -- the holding list is not counted
        end
        collectgarbage("collect")
        local counted, rss = collectgarbage("count"), max_rss_kb()
        for i = 1, n do
            objects[i] = { a = 0, b = 0, c = 0, d = 0 }
        end
        local grown = math.floor((collectgarbage("count") - counted) * 1024)
        return string.format("%d %d %d", n, grown, max_rss_kb() - rss)
    end,
}

local name, runs = arg[1], tonumber(arg[2])
gen_dir = arg[3] or "."
local program = programs[name]
if not program or not runs or runs < 1 then
    io.stderr:write("usage: programs.lua <program> <runs> [generated-sources directory]\n")
    os.exit(2)
end
if program.setup then
    program.setup()
end
for k = 0, runs - 1 do
    local t0 = os.clock()
    local result = program.run(k)
    local us = math.floor((os.clock() - t0) * 1e6 + 0.5)
    print(string.format("BENCH %s %d %d %s", name, k, us, tostring(result)))
end
