function Fuzz.onRun(n)
    local t = {}
    for i = 1, n do t[i] = i * 2 end
    this.count(this.count() + #t)
    return t[1], select('#', n)
end
